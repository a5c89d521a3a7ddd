// uninstall: takes installed patches back through their receipts, in any order.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/patch/patch_identity.h"
#include "app/receipts/receipt.h"
#include "app/receipts/receipt_removal.h"
#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tools/cli/command_line.h"
#include "tools/cli/json_output.h"
#include "tools/cli/tool_output.h"
#include "tools/commands/commands.h"

namespace {

const CommandSyntax kSyntax = {
    "uninstall",
    "usage: linkpatch-tool uninstall DATADIR PATCH|NAME|NUMBER... [--drop] [--json]\n"
    "       linkpatch-tool uninstall DATADIR --all [--drop] [--json]\n"
    "\n"
    "Removes installed patches from the data folder DATADIR through the receipts the patcher\n"
    "keeps there (see `installed`): each is named by its patch file, by its name (or its patch\n"
    "file's name) as `installed` shows it, or by its receipt number. Patches come off in any\n"
    "order: what a later patch wrote over stays, and the files come back byte for byte once\n"
    "every patch is removed. Each removal is all or nothing. A stale receipt is refused;\n"
    "--drop forgets the receipts named instead, leaving the files as they are (after a game\n"
    "update, say). --all removes (or drops) every receipt, the latest first. Exit status 0\n"
    "when every one named was removed, 1 when one was refused (not installed, stale), 2 on\n"
    "trouble (usage, an unreadable file, an I/O error). --json prints one JSON document of\n"
    "every removal tried (see README.md).\n",
    1,
    SIZE_MAX,
};

bool AllDigits(const std::string& word) {
  return !word.empty() && word.size() <= 4 &&
         word.find_first_not_of("0123456789") == std::string::npos;
}

// The receipt number `word` names, or 0 with `*why`.
uint32_t Resolve(FileSystem& files, const std::string& word, const ReceiptShelf& shelf,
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
    size_t found = FindReceiptOf(shelf, identity);
    if (found == SIZE_MAX) {
      *why = "this patch is not installed here";
      return 0;
    }
    return shelf.receipts[found].number;
  }
  if (AllDigits(word)) {
    uint32_t number = static_cast<uint32_t>(std::stoul(word));
    for (const Receipt& receipt : shelf.receipts)
      if (receipt.number == number) return number;
    for (const UnreadableReceipt& receipt : shelf.unreadable)
      if (receipt.number == number) return number;
    *why = "no installed patch has this receipt number";
    return 0;
  }
  for (size_t r = shelf.receipts.size(); r-- > 0;) {
    const Receipt& receipt = shelf.receipts[r];
    if (receipt.Title() == word || receipt.about.name == word || receipt.about.patchFile == word)
      return receipt.number;
  }
  *why = "no installed patch has this name (see `linkpatch-tool installed`)";
  return 0;
}

// Whether `word` names a file rather than a patch: it has a folder in it, or ends in ".exe".
bool LooksLikeAPath(const std::string& word) {
  if (word.find_first_of("/\\") != std::string::npos) return true;
  std::string end = word.size() >= 4 ? word.substr(word.size() - 4) : "";
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".exe";
}

// One removal tried, for the document: `named` as the command line named it (null with --all),
// its receipt (0: none matched), its patch and the outcome.
Json RemovalJson(const Json& named, uint32_t receipt, const RemovalReport& report) {
  return {{"named", named},
          {"receipt", receipt ? Json(receipt) : Json()},
          {"patch", report.title.empty() ? Json() : Json(report.title)},
          {"status", report.status},
          {"line", report.line}};
}

// A receipt to take back, and the word that named it (null with --all).
struct Target {
  uint32_t number = 0;
  Json named;
};

// Every receipt, the latest first; the unreadable ones too when they are only dropped.
std::vector<Target> EveryReceipt(const ReceiptShelf& shelf, bool drop) {
  std::vector<uint32_t> numbers;
  for (const Receipt& receipt : shelf.receipts) numbers.push_back(receipt.number);
  if (drop)
    for (const UnreadableReceipt& receipt : shelf.unreadable) numbers.push_back(receipt.number);
  std::sort(numbers.rbegin(), numbers.rend());
  std::vector<Target> targets;
  for (uint32_t number : numbers) targets.push_back({number, Json()});
  return targets;
}

// The receipt of each word, in order. Nothing is removed when one names no installed patch: its
// refusal is returned, and its removal for the document put in `*refused`. A patch file named
// that is not there is trouble, as for every command.
Result ResolveEvery(FileSystem& files, const Words& words, const ReceiptShelf& shelf,
                    std::vector<Target>* targets, Json* refused) {
  for (const std::string& word : words) {
    std::string why;
    uint32_t number = Resolve(files, word, shelf, &why);
    if (number) {
      targets->push_back({number, word});
      continue;
    }
    bool missing =
        LooksLikeAPath(word) && files.GetInfo(Utf8ToWide(word)).kind == FileKind::kMissing;
    if (missing) why = "no such file, and no installed patch has this name";
    RemovalReport none;
    none.line = word + ": " + why;
    none.status = missing ? 2 : 1;
    *refused = RemovalJson(word, 0, none);
    return missing ? Result::Trouble(word, why) : Result::No(word, why);
  }
  return Result();
}

}  // namespace

int RunUninstall(FileSystem& files, const Words& words) {
  bool all = false, drop = false, json = false;
  Words positional;
  Result parsed = ParseCommandLine(
      kSyntax,
      {Option::Flag("--all", &all), Option::Flag("--drop", &drop), Option::Flag("--json", &json)},
      words, &positional);
  if (!parsed.ok()) return PrintResult(parsed);
  if (all == (positional.size() > 1))
    return PrintResult(Result::Usage(
        "uninstall", all ? "--all takes no PATCH" : "name a PATCH, NAME or NUMBER, or --all"));
  const std::string& dataDir = positional[0];
  std::wstring folder = Utf8ToWide(dataDir);
  if (files.GetInfo(folder).kind != FileKind::kFolder)
    return PrintResult(Result::Trouble(dataDir, "no such folder"));
  ReceiptShelf shelf = ReadReceipts(files, folder);
  Json document = NewJsonDocument(), removals = Json::array();
  document["folder"] = dataDir;
  document["drop"] = drop;
  auto finish = [&](int status) {
    if (json) {
      document["status"] = status;
      document["removals"] = removals;
      PrintJson(document);
    }
    return status;
  };
  std::vector<Target> targets;
  if (all) {
    targets = EveryReceipt(shelf, drop);
    if (targets.empty() && !json) std::printf("%s: no patch is installed here\n", dataDir.c_str());
  } else {
    Json refused;
    Result resolved = ResolveEvery(files, Words(positional.begin() + 1, positional.end()), shelf,
                                   &targets, &refused);
    if (!resolved.ok()) {
      removals.push_back(refused);
      return finish(PrintResult(resolved));
    }
  }
  int status = kExitOk;
  for (const Target& target : targets) {
    RemovalReport report = drop ? DropReceipt(files, folder, target.number)
                                : RemoveReceipt(files, folder, target.number);
    removals.push_back(RemovalJson(target.named, target.number, report));
    if (report.status == 0) {
      if (!json) std::printf("%s\n", report.line.c_str());
      continue;
    }
    int refused = report.status == 1 ? kExitNo : kExitTrouble;
    status = std::max(status, PrintResult(Result::Failure(report.line).WithStatus(refused)));
    if (report.status == 2) break;
  }
  return finish(status);
}
