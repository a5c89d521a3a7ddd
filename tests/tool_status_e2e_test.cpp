// End-to-end: the exit status of every command of the authors' tool, as diff and cmp have theirs:
// 0 yes or done, 1 no, 2 trouble; a folder or a patch file named that is not there is trouble for
// every one. (check's other statuses are the patcher's, 3 among them.) Runs against the Windows
// tool too.
#include <gtest/gtest.h>

#include <fstream>

#include "archive/motion_locator.h"
#include "tests/tool_runner.h"

namespace {

struct StatusCase {
  std::vector<std::string> words;  // run in the work folder
  int status;
};

// In the work folder: the sample folders data and copy (the same bytes), the patches p.exe (not
// applied to data), q.exe (another entry than p.exe's) and r.exe (p.exe's entry), the manifest
// patch.txt with its payload a.bin, and bad.txt, a manifest of a missing payload.
std::vector<StatusCase> StatusCases() {
  return {
      {{"--help"}, 0},
      {{"--version"}, 0},
      {{"frobnicate"}, 2},
      {{}, 2},
      {{"show", "p.exe"}, 0},
      {{"show", "missing.exe"}, 2},
      {{"show", "patch.txt"}, 2},  // no patch block
      {{"show"}, 2},
      {{"show", "p.exe", "--frob"}, 2},
      {{"list", "data", "1"}, 0},
      {{"list", "missing"}, 2},
      {{"list", "data", "4"}, 2},
      {{"extract", "data", "1", "10", "-o", "x.bin"}, 0},
      {{"extract", "data", "1", "14691", "-o", "x.bin"}, 2},
      {{"extract", "missing", "1", "10", "-o", "x.bin"}, 2},
      {{"sample", "fresh"}, 0},
      {{"sample", "data"}, 2},
      {{"make", "-o", "m.exe", "patch.txt"}, 0},
      {{"make", "-o", "m.exe", "bad.txt"}, 2},
      {{"make", "-o", "m.exe", "missing.txt"}, 2},
      {{"make", "-o", "m.exe", "--against", "missing", "patch.txt"}, 2},
      {{"undo", "p.exe", "data", "-o", "u.exe"}, 0},
      {{"undo", "missing.exe", "data", "-o", "u.exe"}, 2},
      {{"diff", "data", "copy", "-o", "d.exe"}, 0},  // no difference
      {{"diff", "data", "missing", "-o", "d.exe"}, 2},
      {{"verify", "data"}, 0},
      {{"verify", "data", "p.exe"}, 1},  // not applied
      {{"verify", "missing"}, 2},
      {{"verify", "data", "missing.exe"}, 2},
      {{"verify", "data", "p.exe", "missing.exe"}, 2},  // trouble over no
      {{"conflicts", "p.exe", "q.exe"}, 0},
      {{"conflicts", "p.exe", "r.exe"}, 1},
      {{"conflicts", "p.exe", "missing.exe"}, 2},
      {{"conflicts", "p.exe"}, 2},
      {{"check", "p.exe", "data"}, 0},
      {{"check", "patch.txt", "data"}, 1},  // the patcher refuses a file without a patch
      {{"check", "missing.exe", "data"}, 2},
      {{"check", "p.exe", "missing"}, 2},
      {{"installed", "data"}, 0},
      {{"installed", "missing"}, 2},
      {{"uninstall", "data", "--all"}, 0},  // nothing installed: nothing to do
      {{"uninstall", "data", "p.exe"}, 1},  // not installed here
      {{"uninstall", "data", "Some Mod"}, 1},
      {{"uninstall", "data", "missing.exe"}, 2},
      {{"uninstall", "missing", "--all"}, 2},
      {{"diff", "missing", "data", "-o", "d.exe"}, 2},
  };
}

TEST(ToolStatusTest, EveryCommandSaysYesNoOrTrouble) {
  std::string work = MakeTempFolder("tool-status");
  ASSERT_EQ(RunTool({"sample", "data"}, work).exitStatus, 0);
  ASSERT_EQ(RunTool({"sample", "copy"}, work).exitStatus, 0);
  uint64_t stub = ReadFileBytes(PatcherStubPath()).size();
  Bytes block = PatternBytes(1, kMotionBlockSize);
  WritePatchExecutable(PatcherStubPath(), work + "/p.exe",
                       BuildPatchBlock(stub, 1, {{1, 10, kKindMotion, block}}));
  WritePatchExecutable(PatcherStubPath(), work + "/q.exe",
                       BuildPatchBlock(stub, 1, {{0, 3, kKindMotion, block}}));
  WritePatchExecutable(PatcherStubPath(), work + "/r.exe",
                       BuildPatchBlock(stub, 1, {{1, 10, kKindMotion, block}}));
  WriteFileBytes(work + "/a.bin", block);
  std::ofstream(work + "/patch.txt") << "0 3 motion a.bin\n";
  std::ofstream(work + "/bad.txt") << "0 3 motion nothere.bin\n";
  for (const StatusCase& c : StatusCases()) {
    std::string command;
    for (const std::string& word : c.words) command += " " + word;
    SCOPED_TRACE(command);
    std::vector<std::string> words = c.words;
    if (!words.empty() && (words[0] == "make" || words[0] == "diff"))
      words.insert(words.begin() + 1, {"--stub", PatcherStubPath()});
    RunResult run = RunTool(words, work);
    EXPECT_EQ(run.exitStatus, c.status) << run.output.substr(0, 2000);
  }
  RemoveFolder(work);
}

}  // namespace
