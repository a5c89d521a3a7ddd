// uninstall: takes installed patches back through their receipts, in any order.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/patch/patch_identity.h"
#include "app/receipts/receipt.h"
#include "app/receipts/receipt_removal.h"
#include "app/receipts/receipt_store.h"
#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tools/cli/command_line.h"
#include "tools/cli/json_output.h"
#include "tools/cli/tool_output.h"
#include "tools/commands/commands.h"

namespace {

// Turns every word of the command line into a receipt number before anything is removed, then
// takes the numbers one at a time, removing or dropping each. The receipt store is used for that
// lookup alone; the removal itself works from the folder and the number. Each attempt becomes a
// RemovalReport, which gives a printed line, an entry in the JSON document and a share in the exit
// status, where the worst outcome wins.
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
    "every removal tried (see docs/mod-managers.md).\n",
    1,
    SIZE_MAX,
};

// The limit of four digits keeps std::stoul far from overflow: "0012" is receipt 12, while "12345"
// is looked up as a name.
bool AllDigits(const std::string& word) {
  return !word.empty() && word.size() <= 4 &&
         word.find_first_not_of("0123456789") == std::string::npos;
}

// The receipt number `word` names, or 0 with `*why`.
uint32_t Resolve(FileSystem& files, const std::string& word, ReceiptStore& store,
                 std::string* why) {
  // An existing file wins over a number or a name: if a file called "12" is there, it is read as a
  // patch and receipt 12 is not considered. Every failure inside this branch returns, so the word
  // is never tried as a number or name afterwards.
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
    // The store's lookups give a position in the shelf, with SIZE_MAX for no match; callers need
    // the receipt's own number.
    return store.Shelf().receipts[found].number;
  }
  if (AllDigits(word)) {
    uint32_t number = static_cast<uint32_t>(std::stoul(word));
    // The number of an unreadable receipt is accepted too, with or without --drop, and what
    // becomes of it is left to the call that removes or drops it.
    if (store.ByNumber(number) != SIZE_MAX || store.UnreadableByNumber(number)) return number;
    *why = "no installed patch has this receipt number";
    return 0;
  }
  size_t named = store.ByName(word);
  if (named != SIZE_MAX) return store.Shelf().receipts[named].number;
  *why = "no installed patch has this name (see `linkpatch-tool installed`)";
  return 0;
}

// Whether `word` names a file rather than a patch: it has a folder in it, or ends in ".exe".
bool LooksLikeAPath(const std::string& word) {
  if (word.find_first_of("/\\") != std::string::npos) return true;
  // A word under four characters gives an empty ending, since size() - 4 would wrap around and
  // make substr throw.
  std::string end = word.size() >= 4 ? word.substr(word.size() - 4) : "";
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // the bytes of non-ASCII UTF-8 text are where char is signed.
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".exe";
}

// One removal tried, for the document: `named` as the command line named it (null with --all),
// its receipt (0: none matched), its patch and the outcome.
Json RemovalJson(const Json& named, uint32_t receipt, const RemovalReport& report) {
  return {{"named", named},
          {"receipt", receipt ? Json(receipt) : Json()},
          {"patch", report.title.empty() ? Json() : Json(report.title)},
          {"status", ExitStatusOf(report.status)},
          {"line", report.line}};
}

// A receipt to take back, and the word that named it (null with --all).
struct Target {
  uint32_t number = 0;
  Json named;
};

// Every receipt, the latest first; the unreadable ones too when they are only dropped.
std::vector<Target> EveryReceipt(const ReceiptShelf& shelf, bool drop) {
  // Readable and unreadable receipts sit in separate lists, so their numbers are merged before
  // sorting: readable 1 and 3 with unreadable 2 give 3, 2, 1.
  std::vector<uint32_t> numbers;
  for (const Receipt& receipt : shelf.receipts) numbers.push_back(receipt.number);
  if (drop)
    for (const UnreadableReceipt& receipt : shelf.unreadable) numbers.push_back(receipt.number);
  // Sorting through reverse iterators leaves the highest number first.
  std::sort(numbers.rbegin(), numbers.rend());
  std::vector<Target> targets;
  for (uint32_t number : numbers) targets.push_back({number, Json()});
  return targets;
}

// The receipt of each word, in order. Nothing is removed when one names no installed patch: its
// refusal is returned, and its removal for the document put in `*refused`. A patch file named
// that is not there is trouble, as for every command.
Result ResolveEvery(FileSystem& files, const Words& words, ReceiptStore& store,
                    std::vector<Target>* targets, Json* refused) {
  for (const std::string& word : words) {
    std::string why;
    uint32_t number = Resolve(files, word, store, &why);
    if (number) {
      targets->push_back({number, word});
      continue;
    }
    // Both tests are needed: "mods/a.exe" with nothing at that path is trouble, while a plain "a"
    // that matches nothing is only a refusal.
    bool missing =
        LooksLikeAPath(word) && files.GetInfo(Utf8ToWide(word)).kind == FileKind::kMissing;
    if (missing) why = "no such file, and no installed patch has this name";
    RemovalReport none;
    // The title stays empty and the receipt is passed as 0, so both come out as null in the
    // document.
    none.line = word + ": " + why;
    none.status = missing ? RemovalStatus::kFailed : RemovalStatus::kRefused;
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
  // The first positional is DATADIR, so more than one means patches were named. Equality catches
  // both bad cases: --all together with names (true, true), and neither of them (false, false).
  if (all == (positional.size() > 1))
    return PrintResult(Result::Usage(
        "uninstall", all ? "--all takes no PATCH" : "name a PATCH, NAME or NUMBER, or --all"));
  const std::string& dataDir = positional[0];
  std::wstring folder = Utf8ToWide(dataDir);
  if (files.GetInfo(folder).kind != FileKind::kFolder)
    return PrintResult(Result::Trouble(dataDir, "no such folder"));
  ReceiptStore store(files, folder);
  const ReceiptShelf& shelf = store.Shelf();
  Json document = NewJsonDocument(), removals = Json::array();
  document["folder"] = dataDir;
  document["drop"] = drop;
  // Every return below goes through here, so a --json run prints its document once, with the
  // removals gathered so far. The returns above print no document.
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
    // An empty folder is no failure under --all: the loop below has nothing to do and the status
    // stays kExitOk.
    if (targets.empty() && !json) std::printf("%s: no patch is installed here\n", dataDir.c_str());
  } else {
    Json refused;
    Result resolved = ResolveEvery(files, Words(positional.begin() + 1, positional.end()), store,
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
    if (report.status == RemovalStatus::kRemoved) {
      if (!json) std::printf("%s\n", report.line.c_str());
      continue;
    }
    // Any outcome other than removed or refused counts as trouble.
    int refused = report.status == RemovalStatus::kRefused ? kExitNo : kExitTrouble;
    status = std::max(status, PrintResult(Result::Failure(report.line).WithStatus(refused)));
    // A refusal lets the rest go on, a failure stops them. With targets 5, 3 and 2, a refused 3
    // still leaves 2 to be tried; a failed 3 ends the run, and the document lists only 5 and 3.
    if (report.status == RemovalStatus::kFailed) break;
  }
  return finish(status);
}
