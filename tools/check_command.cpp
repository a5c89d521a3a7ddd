// check: what the patcher would do with a patch on a data folder, with nothing changed.
#include <cstdio>

#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/dry_run.h"
#include "tools/patch_file.h"
#include "tools/tool_output.h"

namespace {

const CommandSyntax kSyntax = {
    "check",
    "usage: linkpatch-tool check PATCH [DATADIR]\n"
    "\n"
    "Dry-runs PATCH on the data folder DATADIR (default: the current folder), opened read-only:\n"
    "one \"Processing patch\" line a record with the outcome the patcher would print, and\n"
    "\"(would expand the entry first)\" where a compressed motion entry would be expanded.\n"
    "Changes nothing. Exit status 0 when every record would be written, 1 when the archives\n"
    "or any record would be refused.\n"
    "\n"
    "For a patch made --against a data folder, each record's line says what the patcher found\n"
    "there: \"would be written\", \"already applied\", \"changed since the patch was made\" or\n"
    "its refusal; the last line is the patcher's verdict for the run. Exit status 0 when the\n"
    "patcher would go ahead, 1 when it would change nothing.\n",
    {},
    1,
    2,
};

constexpr char kExpandNote[] = " (would expand the entry first)";

std::string PlannedText(const PlannedStep& step) {
  switch (step.state) {
    case PlannedState::kToWrite:
      return "would be written";
    case PlannedState::kAlreadyApplied:
      return "already applied";
    case PlannedState::kChanged:
      return "changed since the patch was made";
    case PlannedState::kRefused:
      break;
  }
  std::string text = Narrow(RecordOutcomeMessage(step.target.outcome));
  return text.substr(0, text.size() - 1);
}

// The plan's finding for every record, then the patcher's verdict.
int ReportPlan(const DryRun& run) {
  size_t writes = 0, applied = 0;
  for (const PlannedStep& step : run.planned) {
    std::printf("Processing patch %s-%d: %s%s\n", ArchiveBaseName(step.record.archive).c_str(),
                static_cast<int32_t>(step.entry), PlannedText(step).c_str(),
                step.target.expands && step.state == PlannedState::kToWrite ? kExpandNote : "");
    writes += step.state == PlannedState::kToWrite;
    applied += step.state == PlannedState::kAlreadyApplied;
  }
  if (!run.refusal.empty()) {
    std::printf("%s\n", run.refusal.c_str());
    return kExitRefused;
  }
  std::printf("The patcher would go ahead: %zu records to write, %zu already applied.\n", writes,
              applied);
  return kExitOk;
}

}  // namespace

int RunCheck(const Words& words) {
  Arguments arguments;
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  const std::string& patchPath = arguments.positional[0];
  std::string dataDir = arguments.positional.size() > 1 ? arguments.positional[1] : ".";
  CFile patch;
  PatchTrailer trailer;
  std::vector<PatchRecord> records;
  CheckSection section;
  if (!LoadPatchFile(patchPath, &patch, &trailer, &records, &section)) return kExitRefused;
  patch.Close();

  DryRun run = RunDry(patchPath, dataDir);
  if (!run.failure.empty()) return Fail(run.failure);
  if (section.hasStates && (run.refusal.empty() || !run.planned.empty())) return ReportPlan(run);
  if (!run.refusal.empty()) {
    std::printf("%s\n", run.refusal.c_str());
    return Refuse(dataDir, "the patch would stop here: " + run.refusal);
  }
  size_t written = 0;
  for (const DryRunStep& step : run.steps) {
    std::printf("%s%s\n", step.line.c_str(), step.target.expands ? kExpandNote : "");
    if (step.target.outcome == RecordOutcome::kWrite) ++written;
  }
  std::printf("%zu of %zu records would be written; nothing was changed.\n", written,
              run.steps.size());
  return written == run.steps.size() ? kExitOk : kExitRefused;
}
