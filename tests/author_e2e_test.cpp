// End-to-end: what the built linkpatch-tool tells an author, on sample data folders with the real
// entry counts: the layout make --against and diff take from a folder, the warning for a patch
// named ".exe" made from a patcher that is not a Windows program, and the texts of make, undo
// and show.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/folder_layout.h"
#include "authoring/file_bytes.h"
#include "authoring/sample_bytes.h"
#include "tests/patcher_runner.h"
#include "tests/platform_fixtures.h"
#include "tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;

class AuthorTest : public ::testing::Test {
 protected:
  void SetUp() override { work_ = MakeTempFolder("author"); }
  void TearDown() override { RemoveFolder(work_); }

  RunResult Tool(const std::vector<std::string>& arguments) { return RunTool(arguments, work_); }
  void Sample(const std::string& name, LayoutType layout) {
    RunResult run = Tool({"sample", name, "--layout", std::to_string(layout)});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
  }
  void WriteText(const std::string& name, const std::string& text) {
    std::ofstream(work_ + "/" + name) << text;
  }
  std::string Path(const std::string& name) const { return work_ + "/" + name; }

  std::string work_;
};

std::string TakenNote(const std::string& folder, LayoutType layout) {
  return "linkpatch-tool: " + folder + ": layout " + std::to_string(layout) +
         ", from the folder's entry counts (" + CountsText(ExpectedEntryCounts(layout)) + ")\n";
}

// Without --layout, make --against makes the patch for the folder's own layout and says so
// (layout 1, the default, goes without a word); the patcher then applies it there.
TEST_F(AuthorTest, MakeAgainstTakesTheFoldersLayout) {
  for (LayoutType layout : {1u, 2u, 4u}) {
    SCOPED_TRACE("layout " + std::to_string(layout));
    std::string data = "data" + std::to_string(layout);
    Sample(data, layout);
    WriteFileBytes(Path("t.bin"), TextBytes(3, 256));
    WriteText("patch.txt", "3 7 entry t.bin\n");
    RunResult made =
        Tool({"make", "-o", "p", "--stub", PatcherStubPath(), "--against", data, "patch.txt"});
    ASSERT_EQ(made.exitStatus, 0) << made.output;
    EXPECT_EQ(made.output,
              ToolText((layout == 1 ? "" : TakenNote(data, layout)) + "p: 1 record, layout " +
                       std::to_string(layout) + ", made against a data folder\n"));
    RunResult run = RunPatcher(Path("p"), Path(data));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(RecordLines(run.output),
              (std::vector<std::string>{"Processing patch LINKDATA3-7: Done"}));
  }
  // A layout given is still held to the folder.
  RunResult refused = Tool({"make", "-o", "q", "--stub", PatcherStubPath(), "--layout", "4",
                            "--against", "data2", "patch.txt"});
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.output, ToolText("linkpatch-tool: data2: its entry counts (" +
                                     CountsText(ExpectedEntryCounts(2)) +
                                     ") are those of layout 2, not layout 4; make the patch "
                                     "with --layout 2\n"));
  EXPECT_FALSE(fs::exists(Path("q")));
}

// diff says which layout it took when it is not layout 1, once it has a patch to write.
// The sample's LINKDATA3 entry 7, plain text at offset 112, begins with "LOUD" in `folder`.
void EditSampleText(const std::string& folder) {
  std::fstream archive(folder + "/LINKDATA3.BIN", std::ios::in | std::ios::out | std::ios::binary);
  archive.seekp(112);
  archive.write("LOUD", 4);
}

TEST_F(AuthorTest, DiffSaysTheLayoutItTook) {
  Sample("original", 2);
  fs::copy(Path("original"), Path("edited"));
  RunResult same = Tool({"diff", "original", "edited", "-o", "p", "--stub", PatcherStubPath()});
  EXPECT_EQ(same.output, ToolText("no differences in content; no patch written\n"));
  EditSampleText(Path("edited"));
  RunResult diff = Tool({"diff", "original", "edited", "-o", "p", "--stub", PatcherStubPath()});
  ASSERT_EQ(diff.exitStatus, 0) << diff.output;
  EXPECT_EQ(diff.output, ToolText(TakenNote("original", 2) +
                                  "LINKDATA3 entry 7: 4 bytes at 0\np: 1 record, layout 2\n"));
}

// The smallest Windows program header the check looks at: "MZ", the offset of the signature at
// 0x3C, "PE\0\0" there.
Bytes WindowsHeader(bool signature) {
  Bytes stub(0x100, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  stub[0x3C] = 0x80;
  if (signature) std::copy_n("PE\0\0", 4, stub.begin() + 0x80);
  return stub;
}

TEST_F(AuthorTest, AnExeMadeFromAPatcherThatIsNoWindowsProgramIsWarnedOf) {
  Sample("data", 1);
  fs::copy(Path("data"), Path("edited"));
  EditSampleText(Path("edited"));
  WriteFileBytes(Path("windows-stub"), WindowsHeader(true));
  WriteFileBytes(Path("mz-only-stub"), WindowsHeader(false));
  WriteFileBytes(Path("t.bin"), TextBytes(3, 256));
  WriteText("patch.txt", "3 7 entry t.bin\n");
  const std::string native = PatcherIsWindowsProgram() ? "" : PatcherStubPath();
  struct Case {
    const char* out;
    std::string stub;
    bool warned;
  };
  const Case kCases[] = {
      {"p.exe", Path("windows-stub"), false},     {"P.EXE", Path("mz-only-stub"), true},
      {"p.exe", Path("mz-only-stub"), true},      {"p", Path("mz-only-stub"), false},
      {"p.exe.bak", Path("mz-only-stub"), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.out) + " from " + c.stub);
    for (const char* command : {"make", "diff"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> words =
          std::string(command) == "make"
              ? std::vector<std::string>{"make", "-o",        c.out,  "--stub",
                                         c.stub, "--against", "data", "patch.txt"}
              : std::vector<std::string>{"diff", "data", "edited", "-o", c.out, "--stub", c.stub};
      RunResult run = Tool(words);
      EXPECT_EQ(run.exitStatus, 0) << run.output;
      std::string warning = "linkpatch-tool: warning: " + std::string(c.out) +
                            " is named as a Windows program, but its patcher is not one";
      EXPECT_EQ(run.output.find(warning) != std::string::npos, c.warned) << run.output;
      fs::remove(Path(c.out));
    }
  }
  if (!native.empty()) {
    RunResult run = Tool({"make", "-o", "n.exe", "--against", "data", "patch.txt"});
    EXPECT_EQ(run.output, ToolText(ExeNameWarning("n.exe", native) +
                                   "n.exe: 1 record, layout 1, made against a data folder\n"));
  }
}

// A manifest that cannot be opened is named as it was given, folder and all.
TEST_F(AuthorTest, AMissingManifestIsNamedWithItsFolder) {
  RunResult run = Tool({"make", "-o", "x.exe", "--stub", PatcherStubPath(), "nonexist/patch.txt"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output, ToolText("linkpatch-tool: nonexist/patch.txt: cannot open the manifest: "
                                 "No such file or directory\n"));
  EXPECT_FALSE(fs::exists(Path("x.exe")));
}

// A delta line made against a folder must start from the entry the folder holds: made of another
// old file, it would carry a change its author never made, so nothing is written; made of the
// entry as extract gives it, the patch makes the new file there.
TEST_F(AuthorTest, MakeAgainstRefusesADeltaWhoseOldFileIsNotTheEntry) {
  Sample("data", 1);
  ASSERT_EQ(Tool({"extract", "data", "3", "7", "-o", "old.bin"}).exitStatus, 0);
  Bytes old = ReadFileBytes(Path("old.bin"));
  Bytes other = old;
  other[10] ^= 0xFF;
  Bytes edited = old;
  edited.insert(edited.begin() + 40, 16, 'Z');
  WriteFileBytes(Path("other.bin"), other);
  WriteFileBytes(Path("new.bin"), edited);
  WriteText("wrong.txt", "3 7 delta other.bin new.bin\n");
  RunResult wrong =
      Tool({"make", "-o", "p", "--stub", PatcherStubPath(), "--against", "data", "wrong.txt"});
  EXPECT_EQ(wrong.exitStatus, 2);
  EXPECT_EQ(wrong.output,
            ToolText("linkpatch-tool: wrong.txt:1: its OLD-FILE is not the entry's content in "
                     "data: the delta would not make its NEW-FILE there\n"));
  EXPECT_FALSE(fs::exists(Path("p")));
  WriteText("right.txt", "3 7 delta old.bin new.bin\n");
  RunResult right =
      Tool({"make", "-o", "p", "--stub", PatcherStubPath(), "--against", "data", "right.txt"});
  ASSERT_EQ(right.exitStatus, 0) << right.output;
  ASSERT_EQ(RunPatcher(Path("p"), Path("data")).exitStatus, 0);
  ASSERT_EQ(Tool({"extract", "data", "3", "7", "-o", "after.bin"}).exitStatus, 0);
  EXPECT_EQ(ReadFileBytes(Path("after.bin")), edited);
}

// A content line made against a folder goes as a delta of the entry the folder holds when that
// is smaller, and makes the same content there; made without a folder it stays content.
TEST_F(AuthorTest, MakeAgainstCarriesContentAsADeltaWhenThatIsSmaller) {
  Sample("data", 1);
  ASSERT_EQ(Tool({"extract", "data", "1", "10", "-o", "old.bin"}).exitStatus, 0);
  Bytes edited = ReadFileBytes(Path("old.bin"));
  edited.insert(edited.begin() + 1000, 16, 'Z');
  WriteFileBytes(Path("new.bin"), edited);
  WriteText("patch.txt", "1 10 content new.bin\n");
  ASSERT_EQ(Tool({"make", "-o", "plain", "--stub", PatcherStubPath(), "patch.txt"}).exitStatus, 0);
  ASSERT_EQ(
      Tool({"make", "-o", "checked", "--stub", PatcherStubPath(), "--against", "data", "patch.txt"})
          .exitStatus,
      0);
  EXPECT_EQ(Tool({"show", "plain"}).output.find("delta"), std::string::npos);
  EXPECT_NE(Tool({"show", "checked"}).output.find("delta"), std::string::npos);
  uint64_t stub = fs::file_size(PatcherStubPath());
  EXPECT_LT(fs::file_size(Path("checked")) - stub, 1000u);
  EXPECT_GT(fs::file_size(Path("plain")) - stub, edited.size());
  ASSERT_EQ(RunPatcher(Path("checked"), Path("data")).exitStatus, 0);
  ASSERT_EQ(Tool({"extract", "data", "1", "10", "-o", "after.bin"}).exitStatus, 0);
  EXPECT_EQ(ReadFileBytes(Path("after.bin")), edited);
}

TEST_F(AuthorTest, UndoHelpGivesItsSize) {
  RunResult help = Tool({"undo", "--help"});
  EXPECT_EQ(help.output.find("a few KB"), std::string::npos);
  EXPECT_NE(help.output.find("about as large as PATCH"), std::string::npos) << help.output;
}

// show's columns stay aligned whatever the kinds' and offsets' widths, and its trailer line
// names the patch data version, not a version the author gave.
TEST_F(AuthorTest, ShowKeepsItsColumnsAndNamesTheFormatsVersion) {
  Sample("data", 1);
  WriteFileBytes(Path("four.bin"), TextBytes(1, 4));
  RunResult motion = Tool({"extract", "data", "0", "3", "--motion", "-o", "m.bin"});
  ASSERT_EQ(motion.exitStatus, 0) << motion.output;
  WriteText("patch.txt",
            "3 7 bytes@256 four.bin\n3 7 bytes@0x7000 four.bin\n0 3 motion m.bin\n"
            "3 7 bytes@0 four.bin\n");
  // bytes@256 runs past LINKDATA3 entry 7's 256 bytes: made without --against, it is only shown.
  RunResult made =
      Tool({"make", "-o", "p", "--stub", PatcherStubPath(), "--version", "1.2", "patch.txt"});
  ASSERT_EQ(made.exitStatus, 0) << made.output;
  RunResult show = Tool({"show", "p"});
  ASSERT_EQ(show.exitStatus, 0) << show.output;
  std::istringstream lines(show.output);
  std::vector<std::string> text;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text.push_back(line);
  }
  ASSERT_GE(text.size(), 7u);
  EXPECT_EQ(text[0], "p");
  EXPECT_EQ(text[1], "version: 1.2");
  EXPECT_EQ(text[2].rfind("patch data version 1, layout type 1, 4 records", 0), 0u) << text[2];
  const std::string& header = text[3];
  size_t kind = header.find("kind"), offset = header.find("payload offset"),
         length = header.find("length");
  ASSERT_NE(length, std::string::npos) << header;
  const char* const kKinds[] = {"bytes@256", "bytes@28672", "motion", "bytes@0"};
  for (size_t i = 0; i < 4; ++i) {
    const std::string& row = text[4 + i];
    SCOPED_TRACE(row);
    EXPECT_EQ(row.find(kKinds[i]), kind);
    EXPECT_NE(row[offset], ' ');
    EXPECT_EQ(row[offset - 1], ' ');
    EXPECT_NE(row[length], ' ');
    EXPECT_EQ(row[length - 1], ' ');
  }
}

}  // namespace
