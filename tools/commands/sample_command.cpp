// sample: a small synthetic data folder to try things out on.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/folder_files.h"
#include "authoring/sample_folder.h"
#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tools/cli/command_line.h"
#include "tools/cli/numbers.h"
#include "tools/cli/tool_output.h"
#include "tools/commands/commands.h"

namespace {

// Creates a synthetic data folder of a chosen layout and prints what it holds. RunSample settles
// the layout first, then makes sure none of the folder's files exists, and only then creates the
// folder and writes into it. The summary comes from the same layout number the folder was made
// with.
const CommandSyntax kSyntax = {
    "sample",
    "usage: linkpatch-tool sample DIR [--layout N]\n"
    "\n"
    "Writes LINKDATA0..3.BIN and LINKDATA.idx into DIR (created when missing) with the real\n"
    "entry counts of layout N (1, 2 or 4; default 1): small plain entries, and a few motion,\n"
    "compressed and text entries, listed when done. Refuses a DIR that already holds any of\n"
    "the five files.\n"
    "Exit status 0 when the folder is written, 2 when it is not.\n",
    1,
    1,
};

}  // namespace

int RunSample(FileSystem& files, const Words& words) {
  std::optional<std::string> layoutText;
  Words positional;
  Result parsed =
      ParseCommandLine(kSyntax, {Option::Value("--layout", &layoutText)}, words, &positional);
  if (!parsed.ok()) return PrintResult(parsed);
  // Layout 1 stands unless --layout is given; text that ParseLayout does not accept is refused
  // before the disk is touched.
  LayoutType layout = 1;
  if (layoutText) {
    std::optional<LayoutType> given = ParseLayout(*layoutText);
    if (!given) return PrintResult(Result::Usage(kSyntax.name, "--layout must be 1, 2 or 4"));
    layout = *given;
  }
  const std::string& dir = positional[0];
  // All names are checked before the folder is created or a file written, so a refusal leaves DIR
  // as it was. Anything found under one of the names refuses it, a folder as much as a file.
  for (const std::wstring& name : FolderFileNames()) {
    if (files.GetInfo(InFolder(Utf8ToWide(dir), name)).kind != FileKind::kMissing)
      return PrintResult(Result::Trouble(
          dir, "already holds " + WideToUtf8(name) + "; a sample never overwrites one"));
  }
  if (CFileException error; !files.CreateFolder(Utf8ToWide(dir), &error))
    return PrintResult(Result::Trouble(dir, "cannot create it: " + WideToUtf8(error.OsText())));
  MakeSampleFolder(layout).Write(files, dir);
  EntryCounts counts = ExpectedEntryCounts(layout);
  // One count for each archive, in archive order.
  std::printf("%s: sample data folder, layout %u, %u/%u/%u/%u entries\n", dir.c_str(), layout,
              counts[0], counts[1], counts[2], counts[3]);
  for (const SampleEntry& entry : SampleEntries())
    std::printf("  %s entry %u: %s\n", ArchiveBaseName(entry.archive).c_str(), entry.entry,
                entry.what);
  return kExitOk;
}
