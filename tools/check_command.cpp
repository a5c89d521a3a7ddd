// check: what the patcher would do with a patch on a data folder, with nothing changed.
#include <cstdio>

#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/dry_run.h"
#include "tools/patch_file.h"
#include "tools/tool_output.h"

namespace {

// The patch is required and the folder optional, hence one to two positional words.
const CommandSyntax kSyntax = {
    "check",
    "usage: linkpatch-tool check PATCH [DATADIR]\n"
    "\n"
    "Dry-runs PATCH on the data folder DATADIR (default: the current folder), opened read-only:\n"
    "one \"Processing patch\" line a record with the outcome the patcher would print, and\n"
    "\"(would expand the entry first)\" where a compressed motion entry would be expanded.\n"
    "Changes nothing. Exit status 0 when every record would be written, 1 when the archives\n"
    "or any record would be refused.\n",
    {},
    1,
    2,
};

constexpr char kExpandNote[] = " (would expand the entry first)";

}  // namespace

int RunCheck(const Words& words) {
  Arguments arguments;
  // Zero also ends the command here, as after --help; only a negative status means go on.
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  const std::string& patchPath = arguments.positional[0];
  std::string dataDir = arguments.positional.size() > 1 ? arguments.positional[1] : ".";
  CFile patch;
  PatchTrailer trailer;
  std::vector<PatchRecord> records;
  if (!LoadPatchFile(patchPath, &patch, &trailer, &records)) return kExitRefused;
  // Loading serves to reject an unreadable patch early. RunDry takes the path, not this handle or
  // these records.
  patch.Close();

  DryRun run = RunDry(patchPath, dataDir);
  // A failure ends the command without a verdict on the patch, while a refusal is the patcher's
  // own answer and is printed as such.
  if (!run.failure.empty()) return Fail(run.failure);
  if (!run.refusal.empty()) {
    std::printf("%s\n", run.refusal.c_str());
    return Refuse(dataDir, "the patch would stop here: " + run.refusal);
  }
  size_t written = 0;
  for (const DryRunStep& step : run.steps) {
    std::printf("%s%s\n", step.line.c_str(), step.target.expands ? kExpandNote : "");
    // Only kWrite counts, so a step with another outcome still prints its line but makes the exit
    // status kExitRefused.
    if (step.target.outcome == RecordOutcome::kWrite) ++written;
  }
  std::printf("%zu of %zu records would be written; nothing was changed.\n", written,
              run.steps.size());
  // A patch without records compares 0 with 0 and gives kExitOk.
  return written == run.steps.size() ? kExitOk : kExitRefused;
}
