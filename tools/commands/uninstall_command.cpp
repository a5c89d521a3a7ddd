// uninstall: takes installed patches back through their receipts, in any order.
#include <algorithm>
#include <cstdio>

#include "app/patch/patch_identity.h"
#include "app/receipts/receipt.h"
#include "app/receipts/receipt_removal.h"
#include "app/receipts/receipt_store.h"
#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tools/cli/command_line.h"
#include "tools/cli/tool_output.h"
#include "tools/commands/commands.h"

namespace {

const CommandSyntax kSyntax = {
    "uninstall",
    "usage: linkpatch-tool uninstall DATADIR PATCH|NAME|NUMBER... [--drop]\n"
    "       linkpatch-tool uninstall DATADIR --all [--drop]\n"
    "\n"
    "Removes installed patches from the data folder DATADIR through the receipts the patcher\n"
    "keeps there (see `installed`): each is named by its patch file, by its name (or its patch\n"
    "file's name) as `installed` shows it, or by its receipt number. Patches come off in any\n"
    "order: what a later patch wrote over stays, and the files come back byte for byte once\n"
    "every patch is removed. Each removal is all or nothing. A stale receipt is refused;\n"
    "--drop forgets the receipts named instead, leaving the files as they are (after a game\n"
    "update, say). --all removes (or drops) every receipt, the latest first. Exit status 0\n"
    "when every one named was removed, 1 when one was refused (not installed, stale), 2 on\n"
    "trouble (usage, an unreadable file, an I/O error).\n",
    1,
    SIZE_MAX,
};

bool AllDigits(const std::string& word) {
  return !word.empty() && word.size() <= 4 &&
         word.find_first_not_of("0123456789") == std::string::npos;
}

// The receipt number `word` names, or 0 with `*why`.
uint32_t Resolve(FileSystem& files, const std::string& word, ReceiptStore& store,
                 std::string* why) {
  std::wstring path = Utf8ToWide(word);
  if (files.GetInfo(path).kind == FileKind::kRegular) {
    CFile patch;
    CFileException error;
    if (!patch.Open(files, path.c_str(), CFile::kModeRead | CFile::kShareDenyNone, &error)) {
      *why = WideToUtf8(error.Describe());
      return 0;
    }
    ContentHash identity;
    if (!ReadPatchIdentity(patch, &identity)) {
      *why = "not a patch the patcher can read";
      return 0;
    }
    size_t found = store.ByIdentity(identity);
    if (found == SIZE_MAX) {
      *why = "this patch is not installed here";
      return 0;
    }
    return store.Shelf().receipts[found].number;
  }
  if (AllDigits(word)) {
    uint32_t number = static_cast<uint32_t>(std::stoul(word));
    if (store.ByNumber(number) != SIZE_MAX || store.UnreadableByNumber(number)) return number;
    *why = "no installed patch has this receipt number";
    return 0;
  }
  size_t named = store.ByName(word);
  if (named != SIZE_MAX) return store.Shelf().receipts[named].number;
  *why = "no installed patch has this name (see `linkpatch-tool installed`)";
  return 0;
}

}  // namespace

int RunUninstall(FileSystem& files, const Words& words) {
  bool all = false, drop = false;
  Words positional;
  Result parsed = ParseCommandLine(
      kSyntax, {Option::Flag("--all", &all), Option::Flag("--drop", &drop)}, words, &positional);
  if (!parsed.ok()) return PrintResult(parsed);
  if (all == (positional.size() > 1))
    return PrintResult(Result::Usage(
        "uninstall", all ? "--all takes no PATCH" : "name a PATCH, NAME or NUMBER, or --all"));
  const std::string& dataDir = positional[0];
  std::wstring folder = Utf8ToWide(dataDir);
  if (files.GetInfo(folder).kind != FileKind::kFolder)
    return PrintResult(Result::Trouble(dataDir, "no such folder"));
  ReceiptStore store(files, folder);
  const ReceiptShelf& shelf = store.Shelf();
  std::vector<uint32_t> numbers;
  if (all) {
    for (const Receipt& receipt : shelf.receipts) numbers.push_back(receipt.number);
    if (drop)
      for (const UnreadableReceipt& receipt : shelf.unreadable) numbers.push_back(receipt.number);
    std::sort(numbers.rbegin(), numbers.rend());
    if (numbers.empty()) std::printf("%s: no patch is installed here\n", dataDir.c_str());
  } else {
    for (size_t i = 1; i < positional.size(); ++i) {
      std::string why;
      uint32_t number = Resolve(files, positional[i], store, &why);
      if (!number) return PrintResult(Result::No(positional[i], why));
      numbers.push_back(number);
    }
  }
  int status = kExitOk;
  for (uint32_t number : numbers) {
    RemovalReport report =
        drop ? DropReceipt(files, folder, number) : RemoveReceipt(files, folder, number);
    if (report.status == RemovalStatus::kRemoved) {
      std::printf("%s\n", report.line.c_str());
      continue;
    }
    int refused = report.status == RemovalStatus::kRefused ? kExitNo : kExitTrouble;
    status = std::max(status, PrintResult(Result::Failure(report.line).WithStatus(refused)));
    if (report.status == RemovalStatus::kFailed) break;
  }
  return status;
}
