// verify: whether a data folder is sound, and which patches it holds.
#include <cstdio>

#include "app/journal.h"
#include "app/run_report_json.h"
#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/folder_health.h"
#include "tools/json_output.h"
#include "tools/patch_file.h"
#include "tools/patch_state.h"
#include "tools/tool_output.h"

namespace {

// At least one positional word is required because RunVerify takes positional[0] as the folder;
// SIZE_MAX leaves the number of patches open.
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
    "--json prints all of it as one JSON document (see README.md).\n"
    "Exit status 0 when the folder is sound, matches a layout and holds every PATCH; 1 when\n"
    "it does not; 2 when DATADIR or a PATCH cannot be read.\n",
    {},
    1,
    SIZE_MAX,
    {"--json"},
};

// The "sound" field is true exactly when the problem list is empty, the same test by which
// RunVerify decides whether the folder's health changes the exit status.
Json HealthJson(const std::string& dataDir, const FolderArchives& folder,
                const FolderHealth& health) {
  Json problems = Json::array();
  for (const FolderProblem& problem : health.problems) {
    Json item = {{"message", problem.line}};
    // A problem that names no archive or entry leaves the key out, so a reader of the JSON must
    // test for it. Archive 0 is still written: the test asks whether a number is present, not
    // whether it is zero.
    if (problem.archive) item["archive"] = *problem.archive;
    if (problem.entry) item["entry"] = *problem.entry;
    problems.push_back(item);
  }
  EntryCounts counts = folder.Counts();
  return {{"folder", dataDir},
          {"layout", health.layout ? Json(*health.layout) : Json()},
          {"entry_counts", Json(std::vector<uint32_t>(counts.begin(), counts.end()))},
          {"entries_checked", health.entriesChecked},
          {"sound", health.problems.empty()},
          {"problems", problems}};
}

void PrintHealth(const std::string& dataDir, const FolderArchives& folder,
                 const FolderHealth& health) {
  for (const FolderProblem& problem : health.problems) std::printf("%s\n", problem.line.c_str());
  std::string layout = health.layout ? "layout " + std::to_string(*health.layout) : "no layout";
  // The strings made inside this call live until the whole statement ends, so their c_str()
  // pointers stay valid while printf runs.
  std::printf(
      "%s: %s (%s entries), %llu entries checked, %s\n", dataDir.c_str(), layout.c_str(),
      CountsText(folder.Counts()).c_str(), static_cast<unsigned long long>(health.entriesChecked),
      health.problems.empty() ? "no problems"
                              : (std::to_string(health.problems.size()) + " problems").c_str());
}

// "records" is written even when the list is empty, while "refusal" appears only when there is a
// text for it.
Json PatchJson(const std::string& path, const PatchAbout& about, const PatchState& state) {
  Json records = Json::array();
  for (const PatchState::Record& record : state.records)
    records.push_back({{"record", record.index},
                       {"archive", record.archive},
                       {"entry", record.entry},
                       {"state", RecordStateName(record.state)}});
  Json patch = {{"patch", path}};
  AddPatchAbout(&patch, about);
  patch["state"] = PatchStateName(state);
  if (!state.refusal.empty()) patch["refusal"] = state.refusal;
  patch["records"] = records;
  return patch;
}

}  // namespace

// Settles an interrupted run, checks the folder's health and then judges each patch, in that
// order, because the later steps judge the files the first one may put back. With --json the
// results gather in one document printed at the end; otherwise they are printed as they are found.
int RunVerify(const Words& words) {
  Arguments arguments;
  // A status of zero or more ends the command here; a negative one means the words were parsed and
  // the work can begin.
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  bool json = arguments.options.count("--json") != 0;
  const std::string& dataDir = arguments.positional[0];
  Json document;
  // This only gets worse: kExitOk can give way to kExitNo, and an unreadable patch sets
  // kExitTrouble whatever came before.
  int status = kExitOk;
  // A patch run that was stopped (a crash, a power loss) left its journal: its files are put back
  // before anything is judged.
  JournalReport finished = FinishInterrupted(RealFileSystem(), Utf8ToWide(dataDir));
  // With files still waiting to be put back, the checks below would judge a mix of old and new
  // contents, so the command stops.
  if (finished.outcome == JournalOutcome::kFailed || finished.outcome == JournalOutcome::kUnfit ||
      finished.outcome == JournalOutcome::kUnsupported) {
    // The journal's own description of the problem comes first; the file error is described only
    // when there is none.
    std::wstring why = finished.problem.empty() ? finished.error.Describe() : finished.problem;
    return Trouble(dataDir,
                   "an interrupted patch run left files to put back, and they could not "
                   "be: " +
                       WideToUtf8(why));
  }
  // With --json the notice is not printed, as a loose line would spoil the single JSON document;
  // the flag goes into "interrupted_run_undone" instead.
  bool undone = finished.outcome == JournalOutcome::kRolledBack;
  if (undone && !json)
    std::printf("%s: an interrupted patch run was undone first: its files are back as they were\n",
                dataDir.c_str());
  {
    // The inner block ends the life of these archives before JudgePatch is given the same folder
    // by its path.
    FolderArchives folder;
    ArchiveOpenFailure failure;
    if (!OpenFolderArchives(RealFileSystem(), Utf8ToWide(dataDir), &folder, &failure))
      return Trouble(WideToUtf8(failure.path), WideToUtf8(failure.reason));
    FolderHealth health = CheckFolderHealth(folder);
    if (json) {
      document = HealthJson(dataDir, folder, health);
      document["interrupted_run_undone"] = undone;
    } else
      PrintHealth(dataDir, folder, health);
    if (!health.problems.empty()) status = kExitNo;
  }
  Json patches = Json::array();
  // Starts at 1 because word 0 is the data folder.
  for (size_t i = 1; i < arguments.positional.size(); ++i) {
    const std::string& path = arguments.positional[i];
    CFile patch;
    PatchTrailer trailer;
    std::vector<PatchRecord> records;
    CheckSection section;
    if (!LoadPatchFile(path, &patch, &trailer, &records, &section)) {
      // An unreadable patch still gets an item in the JSON list, and the loop goes on so that the
      // remaining patches are judged.
      patches.push_back({{"patch", path}, {"state", "unreadable"}});
      status = kExitTrouble;
      continue;
    }
    PatchState state = JudgePatch(path, patch, records, dataDir);
    if (json)
      patches.push_back(PatchJson(path, section.about, state));
    else
      std::printf("%s: %s\n", PatchLabel(path, section).c_str(), DescribePatchState(state).c_str());
    // The test for kExitOk keeps a worse status in place: after an unreadable patch, one that is
    // merely not applied leaves kExitTrouble as it is.
    if (!IsApplied(state) && status == kExitOk) status = kExitNo;
  }
  if (json) {
    // Without any PATCH this is an empty array, so the key is present in either case.
    document["patches"] = patches;
    PrintJson(document);
  }
  return status;
}
