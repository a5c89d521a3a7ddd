// sample: a small synthetic data folder to try things out on.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/sample_folder.h"
#include "tools/cli/arguments.h"
#include "tools/cli/tool_output.h"
#include "tools/commands/commands.h"

namespace fs = std::filesystem;

namespace {

const CommandSyntax kSyntax = {
    "sample",
    "usage: linkpatch-tool sample DIR [--layout N]\n"
    "\n"
    "Writes LINKDATA0..3.BIN and LINKDATA.idx into DIR (created when missing) with the real\n"
    "entry counts of layout N (1, 2 or 4; default 1): small plain entries, and a few motion,\n"
    "compressed and text entries, listed when done. Refuses a DIR that already holds any of\n"
    "the five files.\n"
    "Exit status 0 when the folder is written, 2 when it is not.\n",
    {"--layout"},
    1,
    1,
};

// The five files a sample writes.
std::vector<std::string> FileNames() {
  std::vector<std::string> names;
  for (uint32_t a = 0; a < kArchiveCount; ++a) names.push_back(Narrow(ArchiveFileName(a).c_str()));
  names.push_back(Narrow(kIndexFileName));
  return names;
}

}  // namespace

int RunSample(const Words& words) {
  Arguments arguments;
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  LayoutType layout = 1;
  if (arguments.options.count("--layout")) {
    std::optional<LayoutType> parsed = ParseLayout(arguments.options["--layout"]);
    if (!parsed) return UsageError(kSyntax.name, "--layout must be 1, 2 or 4");
    layout = *parsed;
  }
  const std::string& dir = arguments.positional[0];
  for (const std::string& name : FileNames()) {
    std::error_code ignored;
    if (fs::exists(fs::path(dir) / name, ignored))
      return Trouble(dir, std::string("already holds ") + name + "; a sample never overwrites one");
  }
  fs::create_directories(dir);
  MakeSampleFolder(layout).Write(dir);
  EntryCounts counts = ExpectedEntryCounts(layout);
  std::printf("%s: sample data folder, layout %u, %u/%u/%u/%u entries\n", dir.c_str(), layout,
              counts[0], counts[1], counts[2], counts[3]);
  for (const SampleEntry& entry : SampleEntries())
    std::printf("  %s entry %u: %s\n", ArchiveBaseName(entry.archive).c_str(), entry.entry,
                entry.what);
  return kExitOk;
}
