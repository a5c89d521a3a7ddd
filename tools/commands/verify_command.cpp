// verify: whether a data folder is sound, and which patches it holds.
#include <algorithm>
#include <cstdio>

#include "app/receipts/receipt.h"
#include "app/run/run_report_json.h"
#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tools/cli/command_line.h"
#include "tools/cli/json_output.h"
#include "tools/cli/tool_output.h"
#include "tools/commands/commands.h"
#include "tools/folder/folder_health.h"
#include "tools/folder/interrupted_run.h"
#include "tools/folder/open_folder.h"
#include "tools/patch/patch_file.h"
#include "tools/patch/patch_state.h"

namespace {

// Settles any interrupted patch run, checks the health of the folder's archives, then judges each
// named patch against the folder. The order matters: a run undone later would change the very
// files just checked. Both stages feed one exit status through std::max, so a later good result
// cannot hide an earlier bad one. Text is printed as the work goes on, while --json gathers
// everything into one document printed at the end.
const CommandSyntax kSyntax = {
    "verify",
    "usage: linkpatch-tool verify DATADIR [PATCH...] [--json]\n"
    "\n"
    "Checks the data folder DATADIR, opened read-only: which layout its entry counts match,\n"
    "that LINKDATA.idx holds whole records in exactly four sections, that every entry lies\n"
    "inside its archive below 4 GiB and that every compressed entry decodes completely. Each\n"
    "problem is one line naming the entry. Then, for each PATCH: applied, not applied, partly\n"
    "applied (which records), or changed since the patch was made (the folder holds bytes\n"
    "the patch did not expect there, or the patcher would refuse it), each patch named by its\n"
    "name and version when it has them. A patch made against a data folder is judged by the\n"
    "bytes before and after it that its check section records, another by its payloads.\n"
    "--json prints all of it as one JSON document (see docs/mod-managers.md).\n"
    "Exit status 0 when the folder is sound, matches a layout and holds every PATCH; 1 when\n"
    "it does not; 2 when DATADIR or a PATCH cannot be read.\n",
    1,
    SIZE_MAX,
};

Json HealthJson(const std::string& dataDir, const FolderArchives& folder,
                const FolderHealth& health) {
  Json problems = Json::array();
  for (const FolderProblem& problem : health.problems) {
    Json item = {{"message", problem.line}};
    // A problem not tied to an archive or entry leaves the key out, whereas a missing layout below
    // is written as null.
    if (problem.archive) item["archive"] = *problem.archive;
    if (problem.entry) item["entry"] = *problem.entry;
    problems.push_back(item);
  }
  EntryCounts counts = folder.Counts();
  Json document = NewJsonDocument();
  // update merges these keys into the object NewJsonDocument made, so what it already holds under
  // other keys is kept.
  document.update(Json{{"folder", dataDir},
                       {"layout", health.layout ? Json(*health.layout) : Json()},
                       {"entry_counts", Json(std::vector<uint32_t>(counts.begin(), counts.end()))},
                       {"entries_checked", health.entriesChecked},
                       {"sound", health.problems.empty()},
                       {"problems", problems}});
  return document;
}

void PrintHealth(const std::string& dataDir, const FolderArchives& folder,
                 const FolderHealth& health) {
  for (const FolderProblem& problem : health.problems) std::printf("%s\n", problem.line.c_str());
  std::string layout = health.layout ? "layout " + std::to_string(*health.layout) : "no layout";
  // The temporary strings behind the c_str() calls live until the whole printf call has finished,
  // so no named copies are needed.
  std::printf(
      "%s: %s (%s entries), %llu entries checked, %s\n", dataDir.c_str(), layout.c_str(),
      CountsText(folder.Counts()).c_str(), static_cast<unsigned long long>(health.entriesChecked),
      health.problems.empty() ? "no problems"
                              : (std::to_string(health.problems.size()) + " problems").c_str());
}

// `receipt`: the number of the receipt of its install here, or 0.
Json PatchJson(PatchFile& patch, uint32_t receipt, const PatchState& state) {
  Json records = Json::array();
  for (const PatchState::Record& record : state.records)
    records.push_back({{"record", record.index},
                       {"archive", record.archive},
                       {"entry", record.entry},
                       {"state", RecordStateName(record.state)}});
  Json item = {{"patch", patch.path}};
  AddPatchAbout(&item, patch.section().about);
  item["identity"] = HashHex(IdentityOf(patch));
  item["receipt"] = receipt ? Json(receipt) : Json();
  item["state"] = PatchStateName(state);
  // The key is present only when there is a refusal to tell, so readers must not expect it on
  // every patch.
  if (!state.refusal.empty()) item["refusal"] = state.refusal;
  item["records"] = records;
  return item;
}

// Judges each patch at `paths` on `dataDir`, printing its line (or adding its part of the
// document to `patches`). kExitOk when every one is applied, kExitNo when one is not, kExitTrouble
// when one cannot be read or judged.
int JudgePatches(FileSystem& files, const std::string& dataDir, const Words& paths, bool json,
                 Json* patches) {
  int status = kExitOk;
  ReceiptShelf shelf;
  // Only the JSON form shows receipt numbers, so a text run does not read the receipts and the
  // shelf stays empty.
  if (json && !paths.empty()) shelf = ReadReceipts(files, Utf8ToWide(dataDir));
  for (const std::string& path : paths) {
    PatchFile patch;
    // An unreadable patch does not end the loop: it gets a short entry with null identity and
    // receipt and no records, and the patches after it are still judged.
    if (Result loaded = LoadPatchFile(files, path, PatchUse::kRun, &patch); !loaded.ok()) {
      PrintResult(loaded);
      patches->push_back(
          {{"patch", path}, {"identity", nullptr}, {"receipt", nullptr}, {"state", "unreadable"}});
      status = kExitTrouble;
      continue;
    }
    PatchState state = JudgePatchOn(files, patch, dataDir);
    if (json) {
      // The receipt is looked up by the patch's identity and has no say in the state, which comes
      // from JudgePatchOn alone. No match becomes 0, which PatchJson writes as null.
      size_t found = FindReceiptOf(shelf, IdentityOf(patch));
      patches->push_back(
          PatchJson(patch, found == SIZE_MAX ? 0 : shelf.receipts[found].number, state));
    } else {
      std::printf("%s: %s\n", PatchLabel(patch).c_str(), DescribePatchState(state).c_str());
    }
    // Trouble outranks a patch that is not applied, and std::max keeps it so: trouble on the first
    // patch followed by a second one not applied still ends as kExitTrouble.
    if (state.failed)
      status = kExitTrouble;
    else if (!IsApplied(state))
      status = std::max(status, kExitNo);
  }
  return status;
}

}  // namespace

int RunVerify(FileSystem& files, const Words& words) {
  bool json = false;
  Words positional;
  Result parsed = ParseCommandLine(kSyntax, {Option::Flag("--json", &json)}, words, &positional);
  if (!parsed.ok()) return PrintResult(parsed);
  const std::string& dataDir = positional[0];
  Json document;
  int status = kExitOk;
  bool undone = false;
  // This has to come before the folder is opened, so that the check sees the files as they are
  // after the undoing. On failure nothing is checked and no document is printed.
  if (Result finished = FinishInterruptedRun(files, dataDir, &undone); !finished.ok())
    return PrintResult(finished);
  if (undone && !json)
    std::printf("%s: an interrupted patch run was undone first: its files are back as they were\n",
                dataDir.c_str());
  {
    // The archives live only in this block, so they are gone before JudgePatches goes to the
    // folder by its path; the document and the status carry the results out.
    FolderArchives folder;
    if (Result opened = OpenFolderToRead(files, dataDir, &folder); !opened.ok())
      return PrintResult(opened);
    FolderHealth health = CheckFolderHealth(folder);
    if (json) {
      document = HealthJson(dataDir, folder, health);
      document["interrupted_run_undone"] = undone;
    } else
      PrintHealth(dataDir, folder, health);
    // The status follows the list of problems alone, so whatever is to fail the folder has to be
    // in that list.
    if (!health.problems.empty()) status = kExitNo;
  }
  Json patches = Json::array();
  // A folder with problems (kExitNo) stays kExitNo even when every patch is applied; the first
  // positional is DATADIR and is skipped.
  status =
      std::max(status, JudgePatches(files, dataDir, Words(positional.begin() + 1, positional.end()),
                                    json, &patches));
  if (json) {
    document["patches"] = patches;
    PrintJson(document);
  }
  return status;
}
