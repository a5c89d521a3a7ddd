// End-to-end: verify on sample folders, healthy and damaged, with patches applied or not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "archive/motion_locator.h"
#include "tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;

// The report line for a folder with nothing wrong; 541 + 14691 + 443 + 25039 gives the 40714
// entries checked. Cases about patches append their lines to it, since verify reports on the
// folder first and on the patches after that.
const char kHealthy[] =
    "data: layout 1 (541 / 14691 / 443 / 25039 entries), 40714 entries "
    "checked, no problems\n";

struct VerifyCase {
  const char* name;
  // Changes the sample folder `data` in `work`, where the patches p.exe (a motion block of
  // LINKDATA1 entry 10 and the whole LINKDATA3 entry 7), bad.exe, other.exe and s.exe lie. s.exe
  // was made against the sample folder, with before and after hashes: the same motion block as
  // p.exe, and other bytes for LINKDATA3 entry 7.
  std::function<void(const std::string& work)> prepare;
  // Passed after "verify data" in this order, which is also the order of the patches' lines in the
  // output.
  std::vector<std::string> patches;
  std::string output;
  // In these cases 0 goes with a folder free of problems and each named patch fully applied; one
  // patch that is missing, partial or unsuitable is enough for 1.
  int exitStatus;
};

void Apply(const std::string& work) {
  RunPatcher(work + "/p.exe", work + "/data");
}

void ApplyMadeAgainst(const std::string& work) {
  RunPatcher(work + "/s.exe", work + "/data");
}

// Inverts the whole byte, so it differs whatever it held before, and keeps the file's length. `at`
// must lie inside the file.
void FlipByte(const std::string& path, uint64_t at) {
  Bytes bytes = ReadFileBytes(path);
  bytes[at] ^= 0xFF;
  WriteFileBytes(path, bytes);
}

std::vector<VerifyCase> VerifyCases() {
  return {
      {"a sample folder", [](const std::string&) {}, {}, kHealthy, 0},
      {"a patch not applied",
       [](const std::string&) {},
       {"p.exe"},
       std::string(kHealthy) + "p.exe: not applied\n",
       1},
      {"a patch applied", Apply, {"p.exe"}, std::string(kHealthy) + "p.exe: applied\n", 0},
      {"a patch partly applied",
       [](const std::string& work) {
         // Saved before patching and put back afterwards, this undoes record 1 and leaves record 0
         // in LINKDATA1. The index can stay as patched, because record 1 swaps 256 bytes for 256
         // bytes.
         Bytes archive = ReadFileBytes(work + "/data/LINKDATA3.BIN");
         Apply(work);
         WriteFileBytes(work + "/data/LINKDATA3.BIN", archive);
       },
       {"p.exe"},
       std::string(kHealthy) +
           "p.exe: partly applied: record 0 (LINKDATA1 entry 10) of 2 applied\n",
       1},
      {"records the patcher would refuse, and a patch for another layout",
       [](const std::string&) {},
       {"bad.exe", "other.exe"},
       std::string(kHealthy) +
           "bad.exe: changed since the patch was made: the patcher would refuse records 0, 1 "
           "(LINKDATA3 entry 7, LINKDATA2 entry 5)\n"
           "other.exe: not for this folder: the patcher would stop at \"Invalid LINKDATA0.BIN\"\n",
       1},
      {"a patch with before and after hashes, not applied",
       [](const std::string&) {},
       {"s.exe"},
       std::string(kHealthy) + "s.exe: not applied\n",
       1},
      {"a patch with before and after hashes, applied",
       ApplyMadeAgainst,
       {"s.exe"},
       std::string(kHealthy) + "s.exe: applied\n",
       0},
      {"a patch with before and after hashes, partly applied",
       [](const std::string& work) {
         Bytes archive = ReadFileBytes(work + "/data/LINKDATA3.BIN");
         ApplyMadeAgainst(work);
         WriteFileBytes(work + "/data/LINKDATA3.BIN", archive);
       },
       {"s.exe"},
       std::string(kHealthy) +
           "s.exe: partly applied: record 0 (LINKDATA1 entry 10) of 2 applied\n",
       1},
      {"a patch with before and after hashes, on bytes another patch changed",
       Apply,
       {"s.exe"},
       std::string(kHealthy) +
           "s.exe: changed since the patch was made: the bytes of record 1 (LINKDATA3 entry 7) "
           "are neither those before the patch nor those after it\n",
       1},
      {"a compressed entry that does not decode",
       // Into the zlib stream of the first chunk of LINKDATA2 entry 5 (at 128 + 4).
       [](const std::string& work) { FlipByte(work + "/data/LINKDATA2.BIN", 5 * 16 + 140); },
       {},
       "LINKDATA2 entry 5 is compressed and does not decode completely\n"
       "data: layout 1 (541 / 14691 / 443 / 25039 entries), 40714 entries checked, 1 problems\n",
       1},
      {"an index with a partial record, and an archive cut short",
       [](const std::string& work) {
         // Four bytes after the last record: 40714 * 32 = 1302848, and 1302852 is no multiple of
         // 32. The whole records still count, so the total stays 40714.
         std::ofstream(work + "/data/LINKDATA.idx", std::ios::app) << "part";
         // Entry 540 starts at 53200 and stores 28 bytes, so it ends at 53228, the uncut size. One
         // byte less puts just this entry past the end.
         fs::resize_file(work + "/data/LINKDATA0.BIN",
                         fs::file_size(work + "/data/LINKDATA0.BIN") - 1);
       },
       {},
       "LINKDATA.idx: 1302852 bytes, not a whole number of 32-byte records\n"
       "LINKDATA0 entry 540 runs past the end of its archive (offset 53200 + 28 stored bytes > "
       "53227)\n"
       "data: layout 1 (541 / 14691 / 443 / 25039 entries), 40714 entries checked, 2 problems\n",
       1},
  };
}

// The patches are made once, and each case then gets a newly written sample folder, so no case
// sees the changes of the one before.
TEST(VerifyTest, ReportsTheFoldersProblemsAndWhichPatchesItHolds) {
  std::string work = MakeTempFolder("verify");
  // Offsets inside a patch block count from the start of the executable, so building one needs the
  // stub's length.
  uint64_t stub = ReadFileBytes(PatcherStubPath()).size();
  auto write = [&](const std::string& name, LayoutType layout,
                   const std::vector<FixtureRecord>& records) {
    WritePatchExecutable(PatcherStubPath(), work + "/" + name,
                         BuildPatchBlock(stub, layout, records));
  };
  write("p.exe", 1,
        {{1, 10, kKindMotion, PatternBytes(1, kMotionBlockSize)}, {3, 7, 0, TextBytes(2, 256)}});
  // Record 0 is one byte shorter than the 256-byte entry it names. Record 1 has the expanded
  // length of its entry, 4096, but that entry is stored compressed.
  write("bad.exe", 1, {{3, 7, 0, TextBytes(2, 255)}, {2, 5, 0, TextBytes(2, 4096)}});
  // The payload equals p.exe's second one, so the layout number is what makes this patch unfit for
  // the folder.
  write("other.exe", 4, {{3, 7, 0, TextBytes(2, 256)}});
  // "make --against" reads this folder, so it has to exist, unpatched, before s.exe is made.
  ASSERT_EQ(RunTool({"sample", "data"}, work).exitStatus, 0);
  WriteFileBytes(work + "/motion.bin", PatternBytes(1, kMotionBlockSize));
  // p.exe carries TextBytes(2, 256) here. Once p.exe is applied, record 1 of s.exe therefore finds
  // neither its before nor its after bytes, while record 0 matches.
  WriteFileBytes(work + "/text.bin", TextBytes(3, 256));
  std::ofstream(work + "/s.txt") << "1 10 motion motion.bin\n3 7 entry text.bin\n";
  RunResult made = RunTool(
      {"make", "-o", "s.exe", "--stub", PatcherStubPath(), "--against", "data", "s.txt"}, work);
  ASSERT_EQ(made.exitStatus, 0) << made.output;
  for (const VerifyCase& c : VerifyCases()) {
    SCOPED_TRACE(c.name);
    RemoveFolder(work + "/data");
    ASSERT_EQ(RunTool({"sample", "data"}, work).exitStatus, 0);
    c.prepare(work);
    std::vector<std::string> words = {"verify", "data"};
    words.insert(words.end(), c.patches.begin(), c.patches.end());
    RunResult run = RunTool(words, work);
    EXPECT_EQ(run.output, ToolText(c.output));
    EXPECT_EQ(run.exitStatus, c.exitStatus);
  }
  RemoveFolder(work);
}

}  // namespace
