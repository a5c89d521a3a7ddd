// End-to-end: conflicts on patch executables built from record tables.
#include <gtest/gtest.h>

#include "archive/motion_locator.h"
#include "tests/tool_runner.h"

namespace {

// The inputs for one patch executable. The layout decides which folder entry a stored number
// means: under layout 4, stored entry 104 of LINKDATA2 is entry 400.
struct PatchSpec {
  LayoutType layout;
  // A record's index here is the "record N" of the expected output, so reordering the list changes
  // that text. It may be empty.
  std::vector<FixtureRecord> records;
};

// One run of the tool over two or more patches. In the table the exit status is 1 when at least
// one pair overlaps and 0 when none does.
struct ConflictsCase {
  const char* name;
  std::vector<PatchSpec> patches;  // written as a.exe, b.exe, ...
  std::string output;
  int exitStatus;
};

// Pairs are expected in order of archive and entry, not of record: LINKDATA1 entry 10 is printed
// before LINKDATA3 entry 7 even where a.exe holds them the other way round.
std::vector<ConflictsCase> ConflictsCases() {
  // The 8-byte length fixes the ranges in the expected text: at offset 100 it covers 100 to 107,
  // which shares one byte with a record at 107, while offsets 0 and 8 only touch.
  Bytes block(kMotionBlockSize, 1), bytes(8, 2);
  const std::string none = "no records of different patches overlap\n";
  // New content counts as the whole entry, so its 8 bytes still overlap a write at 4000. Entry 541
  // of LINKDATA0 is one past the end in layout 1, whose 541 entries end at 540.
  return {
      {"different entries",
       {{1, {{1, 10, kKindMotion, block}}}, {1, {{1, 11, kKindMotion, block}, {3, 7, 0, bytes}}}},
       none,
       0},
      {"two motion blocks of one entry",
       {{1, {{1, 10, kKindMotion, block}}}, {1, {{0, 3, 0, bytes}, {1, 10, kKindMotion, block}}}},
       "a.exe record 0 (motion block) and b.exe record 1 (motion block) both write LINKDATA1 "
       "entry 10\n",
       1},
      {"a whole entry and a motion block, three patches",
       {{1, {{3, 7, 0, bytes}}}, {1, {{3, 7, kKindMotion, block}}}, {1, {{3, 7, 0, bytes}}}},
       "a.exe record 0 (whole entry) and b.exe record 0 (motion block) both write LINKDATA3 "
       "entry 7\n"
       "a.exe record 0 (whole entry) and c.exe record 0 (whole entry) both write LINKDATA3 "
       "entry 7\n"
       "b.exe record 0 (motion block) and c.exe record 0 (whole entry) both write LINKDATA3 "
       "entry 7\n",
       1},
      {"bytes at an offset overlap only where their ranges do",
       {{1, {{3, 7, kKindBytes, bytes, 0}, {3, 7, kKindBytes, bytes, 100}}},
        {1, {{3, 7, kKindBytes, bytes, 8}, {3, 7, kKindBytes, bytes, 107}}}},
       "a.exe record 1 (bytes 100 to 107) and b.exe record 1 (bytes 107 to 114) both write "
       "LINKDATA3 entry 7\n",
       1},
      {"new content overlaps bytes, bytes a motion block",
       {{1, {{3, 7, kKindNewContent, bytes}, {1, 10, kKindBytes, bytes, 0}}},
        {1, {{3, 7, kKindBytes, bytes, 4000}, {1, 10, kKindMotion, block}}}},
       "a.exe record 1 (bytes 0 to 7) and b.exe record 1 (motion block) both write LINKDATA1 "
       "entry 10\n"
       "a.exe record 0 (new content) and b.exe record 0 (bytes 4000 to 4007) both write "
       "LINKDATA3 entry 7\n",
       1},
      {"records of one patch on one entry",
       {{1, {{3, 7, 0, bytes}, {3, 7, 0, bytes}}}, {1, {}}},
       none,
       0},
      {"records that write nothing",
       {{1, {{3, 7, 0, {}}, {3, 7, 7, bytes}, {0, 541, 0, bytes}}},
        {1, {{3, 7, 0, bytes}, {0, 541, 0, bytes}}}},
       none,
       0},
      {"numbers of the folder's layout",  // stored 104 is entry 400 of a layout-4 folder
       {{4, {{2, 104, 0, bytes}}}, {4, {{2, 104, kKindMotion, block}}}},
       "a.exe record 0 (whole entry) and b.exe record 0 (motion block) both write LINKDATA2 "
       "entry 400\n",
       1},
      {"different layouts, layout type 3 as the base layout",
       {{1, {{1, 10, kKindMotion, block}}},
        {4, {{1, 10, kKindMotion, block}}},
        {3, {{1, 10, 0, bytes}}}},
       "layout 1: a.exe c.exe; layout 4: b.exe: patches for different layouts never apply to "
       "one folder; each layout's are compared with each other\n"
       "a.exe record 0 (motion block) and c.exe record 0 (whole entry) both write LINKDATA1 "
       "entry 10\n",
       1},
  };
}

TEST(ConflictsTest, PrintsEveryOverlappingPairOfDifferentPatches) {
  std::string work = MakeTempFolder("conflicts");
  uint64_t stub = ReadFileBytes(PatcherStubPath()).size();
  for (const ConflictsCase& c : ConflictsCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = {"conflicts"};
    for (size_t i = 0; i < c.patches.size(); ++i) {
      // Index 0 gives a.exe, 2 gives c.exe. A c.exe left by an earlier case does no harm, as the
      // tool reads just the files named in its arguments.
      std::string name = std::string(1, static_cast<char>('a' + i)) + ".exe";
      WritePatchExecutable(PatcherStubPath(), work + "/" + name,
                           BuildPatchBlock(stub, c.patches[i].layout, c.patches[i].records));
      words.push_back(name);
    }
    RunResult run = RunTool(words, work);
    // The whole output is compared, so an extra pair or another order fails too.
    EXPECT_EQ(run.output, ToolText(c.output));
    EXPECT_EQ(run.exitStatus, c.exitStatus);
  }
  // The a.exe of the last case is still there and is a valid patch, so the refusal comes from
  // plain.bin.
  WriteFileBytes(work + "/plain.bin", Bytes(100, 0));
  RunResult notPatch = RunTool({"conflicts", "a.exe", "plain.bin"}, work);
  EXPECT_EQ(notPatch.exitStatus, 2);
  EXPECT_NE(notPatch.output.find("plain.bin: no patch block"), std::string::npos);
  // A single patch has nothing to be compared with, which is a usage error (2), not "no overlap"
  // (0).
  EXPECT_EQ(RunTool({"conflicts", "a.exe"}, work).exitStatus, 2);
  RemoveFolder(work);
}

}  // namespace
