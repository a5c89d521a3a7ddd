// installed: the patches a data folder's receipts say are installed, and how each stands.
#include <cstdio>
#include <memory>

#include "app/receipts/receipt.h"
#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tools/cli/command_line.h"
#include "tools/cli/json_output.h"
#include "tools/cli/tool_output.h"
#include "tools/commands/commands.h"
#include "tools/folder/interrupted_run.h"
#include "tools/folder/receipt_entries.h"

namespace {

// Reports how each patch recorded in a data folder stands. RunInstalled first settles an
// interrupted run, then reads the receipts, judges them against the folder and walks readable and
// unreadable ones together in receipt-number order. Each is either printed at once as a text line
// or gathered into one JSON document printed at the end. The exit status is collected along the
// way, so a stale or unreadable receipt changes it without cutting the listing short.
const CommandSyntax kSyntax = {
    "installed",
    "usage: linkpatch-tool installed DATADIR [--json]\n"
    "\n"
    "Lists the patches installed in the data folder DATADIR, in install order, from the\n"
    "receipts the patcher keeps there (linkpatch.receipt.NNNN), each with its receipt number\n"
    "and one of: intact (every byte it wrote is there); partly overwritten by a later patch\n"
    "(which); stale (the files changed under it, by a game update for instance: it can no\n"
    "longer be removed, only dropped with `uninstall --drop`); unreadable (a damaged receipt).\n"
    "--json prints one JSON document (see docs/mod-managers.md). Exit status 0 when every\n"
    "receipt is intact or partly overwritten, 1 when one is stale or unreadable, 2 when\n"
    "DATADIR cannot be read.\n",
    1,
    1,
};

// The numbers in overwrittenBy are positions in shelf.receipts, not receipt numbers, so the shelf
// passed must be the one the status was judged from. With position 2 holding receipt 7, titled
// "Foo", the text is "partly overwritten by 7 (Foo)"; further ones follow after commas.
std::string StateText(const ReceiptShelf& shelf, const ReceiptStatus& status) {
  switch (status.state) {
    case ReceiptState::kIntact:
      return "intact";
    case ReceiptState::kPartlyOverwritten: {
      std::string text = "partly overwritten by";
      for (size_t i = 0; i < status.overwrittenBy.size(); ++i) {
        const Receipt& later = shelf.receipts[status.overwrittenBy[i]];
        text += (i ? ", " : " ") + std::to_string(later.number) + " (" + later.Title() + ")";
      }
      return text;
    }
    case ReceiptState::kStale:
      return "stale: " + WideToUtf8(status.why);
  }
  // Reached only when the state is none of the values handled above; the line then ends with an
  // empty state.
  return "";
}

const char* StateName(ReceiptState state) {
  switch (state) {
    case ReceiptState::kIntact:
      return "intact";
    case ReceiptState::kPartlyOverwritten:
      return "partly overwritten";
    case ReceiptState::kStale:
      return "stale";
  }
  return "";
}

Json EntriesJson(const std::vector<ReceiptEntry>& entries) {
  Json list = Json::array();
  for (const ReceiptEntry& entry : entries)
    list.push_back({{"archive", entry.archive}, {"entry", entry.entry}});
  return list;
}

}  // namespace

int RunInstalled(FileSystem& files, const Words& words) {
  bool json = false;
  Words positional;
  Result parsed = ParseCommandLine(kSyntax, {Option::Flag("--json", &json)}, words, &positional);
  if (!parsed.ok()) return PrintResult(parsed);
  const std::string& dataDir = positional[0];
  std::wstring folder = Utf8ToWide(dataDir);
  // Checked before anything else touches the folder, so a mistyped path is reported under the name
  // the user gave.
  if (files.GetInfo(folder).kind != FileKind::kFolder)
    return PrintResult(Result::Trouble(dataDir, "no such folder"));
  bool undone = false;
  // Has to come before the receipts are read: receipts and archives are then judged in the state
  // this step leaves, not halfway through a run.
  if (Result finished = FinishInterruptedRun(files, dataDir, &undone); !finished.ok())
    return PrintResult(finished);
  ReceiptShelf shelf = ReadReceipts(files, folder);
  // Runs parallel to shelf.receipts: statuses[r] belongs to receipts[r], which the loop below
  // relies on.
  std::vector<ReceiptStatus> statuses = JudgeReceipts(files, folder, shelf);
  // The entries each receipt changed, where the archives can be read; else none is named.
  std::unique_ptr<EntryMap> entries;
  if (json) {
    FolderArchives archives;
    // A failure here is no error of the command: entries stays null and each patch gets a JSON
    // null in place of its entry list.
    if (OpenFolderArchives(files, folder, &archives, nullptr))
      entries = std::make_unique<EntryMap>(archives);
  }
  // Starts as a failure when a receipt could not be read; a stale one sets the same value later,
  // and nothing sets it back to success.
  int status = shelf.unreadable.empty() ? kExitOk : kExitNo;
  Json patches = Json::array();
  // Receipts and unreadable ones, merged in number order.
  size_t bad = 0;
  // Goes one step past the last receipt so that unreadable ones numbered after it are still
  // listed. With receipts 1 and 4 and unreadable 2 and 5, the passes give 1, then 2 and 4, then 5.
  // Both lists must be in ascending number order, since bad only moves forward.
  for (size_t r = 0; r <= shelf.receipts.size(); ++r) {
    uint32_t upTo = r < shelf.receipts.size() ? shelf.receipts[r].number : UINT32_MAX;
    for (; bad < shelf.unreadable.size() && shelf.unreadable[bad].number < upTo; ++bad) {
      const UnreadableReceipt& receipt = shelf.unreadable[bad];
      if (json)
        patches.push_back({{"receipt", receipt.number},
                           {"receipt_file", WideToUtf8(receipt.name)},
                           {"state", "unreadable"},
                           {"why", WideToUtf8(receipt.problem)}});
      else
        std::printf("%u  %s: unreadable: %s\n", receipt.number, WideToUtf8(receipt.name).c_str(),
                    WideToUtf8(receipt.problem).c_str());
    }
    // The extra pass has no receipt of its own; going on would index past the end of receipts and
    // statuses.
    if (r == shelf.receipts.size()) break;
    const Receipt& receipt = shelf.receipts[r];
    const ReceiptStatus& judged = statuses[r];
    if (judged.state == ReceiptState::kStale) status = kExitNo;
    if (json) {
      Json item = {
          {"receipt", receipt.number},
          {"receipt_file", WideToUtf8(receipt.name)},
          // A patch without a name is known by its file, as the text names it.
          {"name", receipt.about.name.empty() ? receipt.about.patchFile : receipt.about.name},
          {"version", receipt.about.version},
          {"patch_file", receipt.about.patchFile},
          {"identity", HashHex(receipt.about.identity)},
          {"installed_at", receipt.about.installedAt},
          {"receipt_bytes", receipt.bytes},
          {"state", StateName(judged.state)}};
      Json by = Json::array();
      // Positions are turned into receipt numbers here, as a reader of the JSON has no shelf to
      // index.
      for (size_t later : judged.overwrittenBy) by.push_back(shelf.receipts[later].number);
      item["overwritten_by"] = by;
      if (!judged.why.empty()) item["why"] = WideToUtf8(judged.why);
      item["entries"] = entries ? EntriesJson(entries->EntriesOf(receipt)) : Json();
      patches.push_back(item);
    } else {
      // Names the patch file only when the title is not already that file name, so it does not
      // appear twice on the line.
      std::string from =
          receipt.about.patchFile.empty() || receipt.Title() == receipt.about.patchFile
              ? ""
              : receipt.about.patchFile + ", ";
      std::printf("%u  %s (%sinstalled %s): %s\n", receipt.number, receipt.Title().c_str(),
                  from.c_str(), InstalledAtText(receipt.about.installedAt).c_str(),
                  StateText(shelf, judged).c_str());
    }
  }
  if (json) {
    Json document = NewJsonDocument();
    document["folder"] = dataDir;
    document["interrupted_run_undone"] = undone;
    document["patches"] = patches;
    PrintJson(document);
  } else if (shelf.receipts.empty() && shelf.unreadable.empty()) {
    std::printf("%s: no patch is installed here (the folder holds no receipts)\n", dataDir.c_str());
  }
  return status;
}
