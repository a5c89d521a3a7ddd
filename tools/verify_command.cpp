// verify: whether a data folder is sound, and which patches it holds.
#include <cstdio>

#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/folder_health.h"
#include "tools/patch_file.h"
#include "tools/patch_state.h"
#include "tools/tool_output.h"

namespace {

const CommandSyntax kSyntax = {
    "verify",
    "usage: linkpatch-tool verify DATADIR [PATCH...]\n"
    "\n"
    "Checks the data folder DATADIR, opened read-only: which layout its entry counts match,\n"
    "that LINKDATA.idx holds whole records in exactly four sections, that every entry lies\n"
    "inside its archive below 4 GiB and that every compressed entry decodes completely. Each\n"
    "problem is one line naming the entry. Then, for each PATCH: applied, not applied, partly\n"
    "applied (which records), or changed since the patch was made (the folder holds bytes\n"
    "the patch did not expect there, or the patcher would refuse it).\n"
    "Exit status 0 when the folder is sound, matches a layout and holds every PATCH; else 1.\n",
    {},
    1,
    SIZE_MAX,
};

// Prints the folder's health; true when it is sound.
bool ReportHealth(const std::string& dataDir, FolderArchives& folder) {
  FolderHealth health = CheckFolderHealth(folder);
  for (const std::string& problem : health.problems) std::printf("%s\n", problem.c_str());
  std::string layout = health.layout ? "layout " + std::to_string(*health.layout) : "no layout";
  std::printf(
      "%s: %s (%s entries), %llu entries checked, %s\n", dataDir.c_str(), layout.c_str(),
      CountsText(folder.Counts()).c_str(), static_cast<unsigned long long>(health.entriesChecked),
      health.problems.empty() ? "no problems"
                              : (std::to_string(health.problems.size()) + " problems").c_str());
  return health.problems.empty();
}

// Prints what `path` finds on the folder; true when it is applied.
bool ReportPatch(const std::string& path, const std::string& dataDir) {
  CFile patch;
  PatchTrailer trailer;
  std::vector<PatchRecord> records;
  if (!LoadPatchFile(path, &patch, &trailer, &records)) return false;
  PatchState state = JudgePatch(path, patch, records, dataDir);
  std::printf("%s: %s\n", path.c_str(), DescribePatchState(state).c_str());
  return IsApplied(state);
}

}  // namespace

int RunVerify(const Words& words) {
  Arguments arguments;
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  const std::string& dataDir = arguments.positional[0];
  bool good = true;
  {
    FolderArchives folder;
    std::string file, reason;
    if (!OpenFolderArchives(dataDir, &folder, &file, &reason)) return Refuse(file, reason);
    good = ReportHealth(dataDir, folder);
  }
  for (size_t i = 1; i < arguments.positional.size(); ++i)
    good = ReportPatch(arguments.positional[i], dataDir) && good;
  return good ? kExitOk : kExitRefused;
}
