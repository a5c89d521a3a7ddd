// check: what the patcher would do with a patch on a data folder, with nothing changed.
#include <cstdio>

#include "app/run/run_report_json.h"
#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tools/cli/command_line.h"
#include "tools/cli/json_output.h"
#include "tools/commands/commands.h"
#include "tools/patch/dry_run.h"
#include "tools/patch/patch_file.h"

namespace {

const CommandSyntax kSyntax = {
    "check",
    "usage: linkpatch-tool check PATCH [DATADIR] [--json]\n"
    "\n"
    "Runs the patcher's plan of PATCH on the data folder DATADIR (default: the current folder)\n"
    "and prints exactly the lines the patcher would print there, changing nothing. Exit status\n"
    "as the patcher's would be: 0 when it would reach \"Success!\" with every record written or\n"
    "already applied, 1 when it would refuse the patch or the folder and change nothing, 2 when\n"
    "an error stops the check (PATCH or DATADIR missing, a file that cannot be read), 3 when it\n"
    "would reach \"Success!\" but skip records (a patch made without --against). --json prints\n"
    "the plan as one JSON document instead, the same as the patcher's --check --json (see\n"
    "docs/mod-managers.md).\n",
    1,
    2,
};

}  // namespace

int RunCheck(FileSystem& files, const Words& words) {
  bool json = false;
  Words positional;
  Result parsed = ParseCommandLine(kSyntax, {Option::Flag("--json", &json)}, words, &positional);
  if (!parsed.ok()) return PrintResult(parsed);
  const std::string& patchPath = positional[0];
  std::string dataDir = positional.size() > 1 ? positional[1] : ".";
  // A folder named that is not there is trouble, as for every command; the patcher's own
  // refusal of a folder it finds without its files stays its verdict.
  if (files.GetInfo(Utf8ToWide(dataDir)).kind != FileKind::kFolder)
    return PrintResult(Result::Trouble(dataDir, "no such folder"));
  PatchFile patch;
  Result loaded = LoadPatchFile(files, patchPath, PatchUse::kRun, &patch);
  // A file that is there but holds no patch the patcher can read is the patcher's refusal too;
  // one that is missing, or cannot be opened, is trouble.
  if (!loaded.ok())
    return PrintResult(patch.loaded.opened.IsOpen() ? loaded.WithStatus(kExitNo) : loaded);

  RunReport report = PlanRun(patch, files, dataDir);
  if (json) {
    PrintJson(RunReportJson(report, true, dataDir));
  } else {
    for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
  }
  // An error of this machine's (a file that cannot be read) is trouble, not the patcher's verdict.
  if (!report.failure.empty()) return kExitTrouble;
  return report.status;
}
