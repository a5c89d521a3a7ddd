// End-to-end: the built linkpatch-tool as an author uses it, and the patcher running what it
// makes, on sample data folders with the real entry counts.
// Every case here also runs against the Windows tool (LINKPATCH_TOOL, see tests/tool_runner.h).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/patch/check_section_writer.h"
#include "archive/archive_file.h"
#include "archive/motion_locator.h"
#include "authoring/sample_folder.h"
#include "platform/utf8.h"
#include "tests/fixtures.h"
#include "tests/patcher_runner.h"
#include "tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;

// FolderBytes reads the files in this order, so comparing two snapshots covers the index as well
// as the four archives.
const char* const kFiles[] = {"LINKDATA0.BIN", "LINKDATA1.BIN", "LINKDATA2.BIN", "LINKDATA3.BIN",
                              "LINKDATA.idx"};
// make's warning for a patch made without --against.
std::string ChecksNothing(const std::string& out) {
  // The text ends in a newline and stands before ExeNameWarning and the summary line in make's
  // output, so tests join the three and compare the whole output exactly.
  return "linkpatch-tool: warning: " + out +
         " checks nothing: it writes over whatever the folder holds; make it with --against "
         "DATADIR to have each record's bytes checked first\n";
}

// Gives each test a temporary folder, work_, which is normally the tool's working directory, so
// relative names in commands resolve there. The helpers write manifests and payloads into it, run
// the tool, and take two kinds of snapshot of data_: raw file bytes and decoded entry contents.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = MakeTempFolder("tool");
    // This is just a path at first. The sample command refuses a folder that exists, so a test
    // that wants a second sample must remove data_ before calling Sample again.
    data_ = work_ + "/data";
  }
  void TearDown() override { RemoveFolder(work_); }

  static RunResult Tool(const std::vector<std::string>& arguments, const std::string& folder) {
    return RunTool(arguments, folder);
  }
  void Sample(LayoutType layout = 1) {
    RunResult run = Tool({"sample", data_, "--layout", std::to_string(layout)}, work_);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
  }
  void WriteText(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // command reads it.
    std::ofstream(work_ + "/" + name) << text;
  }
  void WritePayload(const std::string& name, const Bytes& bytes) {
    WriteFileBytes(work_ + "/" + name, bytes);
  }
  // Passes no --against, so a successful run prints the ChecksNothing warning. The stub is named
  // explicitly to get the patcher under test; otherwise make takes the one built beside the tool.
  RunResult Make(const std::string& manifest, const std::string& out, LayoutType layout = 1) {
    return Tool({"make", "-o", out, "--stub", PatcherStubPath(), "--layout", std::to_string(layout),
                 manifest},
                work_);
  }
  // Raw bytes show whether anything at all changed, padding and index included. EntryContents is
  // the looser comparison, for runs where an entry may move or be stored expanded and yet hold the
  // same content.
  std::vector<Bytes> FolderBytes() const {
    std::vector<Bytes> files;
    for (const char* name : kFiles) files.push_back(ReadFileBytes(data_ + "/" + name));
    return files;
  }
  // Every entry's content, decoded, archive by archive.
  Contents EntryContents() const { return ::EntryContents(data_); }

  std::string work_, data_;
};

// Builds the expected content of a motion record: the block is located inside the decoded entry
// and overwritten in place, with everything around it kept. The copy does not grow the entry, so
// the block must fit from `start` on. The function returns void because ASSERT macros can't be
// used in one that returns a value.
void ReplaceMotionBlock(Bytes* entry, const Bytes& block) {
  uint32_t start;
  ASSERT_TRUE(FindMotionBlock(entry->data(), static_cast<uint32_t>(entry->size()), &start));
  std::copy(block.begin(), block.end(), entry->begin() + start);
}

// Judges a made patch twice: byte for byte against a block the fixtures build, then by its effect,
// with the patcher applying it to the sample and every entry compared.
TEST_F(ToolTest, MadePatchIsTheBlockAndThePatcherAppliesIt) {
  Sample();
  Contents before = EntryContents();
  Bytes motionA = PatternBytes(1, kMotionBlockSize), motionB = PatternBytes(2, kMotionBlockSize);
  Bytes text = TextBytes(9, 256);
  WritePayload("a.bin", motionA);
  WritePayload("b.bin", motionB);
  WritePayload("t.bin", text);
  // The manifest mixes what the parser has to accept: a comment line, a blank line, a tab and
  // repeated spaces between fields, a trailing comment and a hexadecimal entry number, where 0xA
  // is entry 10 in the records expected below.
  WriteText("patch.txt",
            "# a plain and a compressed motion entry, and a whole entry\n"
            "0 3 motion a.bin\n"
            "\n"
            "1 0xA\tmotion   b.bin   # compressed\n"
            "3 7 entry t.bin\n");
  RunResult made = Make("patch.txt", "patch.exe");
  ASSERT_EQ(made.exitStatus, 0) << made.output;
  EXPECT_EQ(made.output,
            ToolText(ChecksNothing("patch.exe") + ExeNameWarning("patch.exe", PatcherStubPath()) +
                     "patch.exe: 3 records, layout 1\n"));

  Bytes stub = ReadFileBytes(PatcherStubPath());
  Bytes expected = stub;
  // Payload offsets count from the start of the finished file, so the block depends on the length
  // of the stub it follows.
  Bytes block = BuildCheckedPatchBlock(
      stub.size(), 1,
      {{0, 3, kKindMotion, motionA}, {1, 10, kKindMotion, motionB}, {3, 7, 0, text}});
  expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(ReadFileBytes(work_ + "/patch.exe"), expected);
  // Without --stub, the patcher built beside the tool, whatever stub is under test.
  ASSERT_EQ(Tool({"make", "-o", "default.exe", "patch.txt"}, work_).exitStatus, 0);
  Bytes native = ReadFileBytes(StubBesideTool());
  // The stub beside the tool may differ in length from the one under test, so the block is built
  // again for it instead of being reused.
  Bytes nativeBlock = BuildCheckedPatchBlock(
      native.size(), 1,
      {{0, 3, kKindMotion, motionA}, {1, 10, kKindMotion, motionB}, {3, 7, 0, text}});
  native.insert(native.end(), nativeBlock.begin(), nativeBlock.end());
  EXPECT_EQ(ReadFileBytes(work_ + "/default.exe"), native);

  RunResult run = RunPatcher(work_ + "/patch.exe", data_);
  EXPECT_EQ(run.output, ConsoleText("Processing patch LINKDATA0-3: Done\n"
                                    "Processing patch LINKDATA1-10: Done\n"
                                    "Processing patch LINKDATA3-7: Done\n"
                                    "Success!\nPress Any Key..."));
  Contents after = EntryContents(), expectedContents = before;
  // A motion record changes the block inside its entry, while the entry record replaces the
  // content whole. The comparison is on decoded content, so it does not matter that entry 10 of
  // archive 1 was compressed before the run.
  ReplaceMotionBlock(&expectedContents[0][3], motionA);
  ReplaceMotionBlock(&expectedContents[1][10], motionB);
  expectedContents[3][7] = text;
  EXPECT_EQ(after, expectedContents);
}

TEST_F(ToolTest, ShowPrintsTrailerAndRecords) {
  Sample();
  Bytes motion = PatternBytes(1, kMotionBlockSize), text = TextBytes(9, 100);
  WritePayload("a.bin", motion);
  WritePayload("t.bin", text);
  // Entry 5 of a layout-4 LINKDATA2 lies before the base layout's section: stored below zero.
  WriteText("patch.txt", "0 3 motion a.bin\n2 400 entry t.bin\n2 5 entry t.bin\n");
  // Layout 4 shifts archive 2's numbers by 296: entry 400 is stored as 104 and entry 5 as -291,
  // while entry 3 of archive 0 stays 3. In show's table, "entry" is the stored number and
  // "converted" the one from the manifest.
  ASSERT_EQ(Make("patch.txt", "patch.exe", 4).exitStatus, 0);
  uint64_t stub = ReadFileBytes(PatcherStubPath()).size();
  // Formats a number as show does, decimal and then hexadecimal. The casts are there because
  // uint64_t need not be the type %llu expects.
  auto hex = [](uint64_t v) {
    char text[40];
    snprintf(text, sizeof text, "%llu (0x%llx)", static_cast<unsigned long long>(v),
             static_cast<unsigned long long>(v));
    return std::string(text);
  };
  char expected[1024];
  // Payloads lie back to back after the stub: 33792 bytes of motion, then 100 and 100 of text,
  // which puts the table at stub + 0x8400 + 200. The text is stored once per record although both
  // records name the same file, so the last two rows have different offsets and equal hashes.
  snprintf(expected, sizeof expected,
           "patch.exe\n"
           "patch data version 1, layout type 4, 3 records, table at %s\n"
           "   #  archive     entry converted  kind    payload offset         length\n"
           "   0  LINKDATA0       3         3  motion  %-22s 33792 (0x8400)\n"
           "   1  LINKDATA2     104       400  entry   %-22s 100 (0x64)\n"
           "   2  LINKDATA2    -291         5  entry   %-22s 100 (0x64)\n"
           "check section: table and payload hashes, all verified\n"
           "   #  payload hash\n"
           "   0  %s\n"
           "   1  %s\n"
           "   2  %s\n",
           hex(stub + 0x8400 + 200).c_str(), hex(stub).c_str(), hex(stub + 0x8400).c_str(),
           hex(stub + 0x8400 + 100).c_str(),
           HashHex(HashBytes(motion.data(), motion.size())).c_str(),
           HashHex(HashBytes(text.data(), text.size())).c_str(),
           HashHex(HashBytes(text.data(), text.size())).c_str());
  RunResult run = Tool({"show", "patch.exe"}, work_);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, ToolText(expected));
}

// One manifest that make must turn down. The tests that use it expect exit status 2, the message
// somewhere in the output, and no out.exe.
struct MakeRefusal {
  const char* name;
  std::string manifest;
  std::string message;  // a part of what the tool prints
};

// New content and bytes at an offset, made from a manifest against the folder: the patch holds
// the records as the manifest says them (the new content that costs less as a delta of the entry
// the folder holds goes as one), show names their kinds and offsets, the patcher gives each entry
// its content (a compressed one too), and then the folder holds the patch.
TEST_F(ToolTest, NewContentAndBytesAtAnOffsetTravelTheWholeChain) {
  Sample();
  Contents before = EntryContents();
  // Raw bytes are kept as well as contents, because the uninstall at the end has to bring back the
  // index and the archive lengths, which decoded contents would not show.
  const std::vector<Bytes> original = FolderBytes();
  // The sizes cover growth and shrinking: 5000 bytes replace the 4096 of entry 2/5, and 3 bytes
  // replace the 16 of entry 3/8.
  Bytes longer = TextBytes(11, 5000), shorter = TextBytes(12, 3), four = PatternBytes(13, 4);
  Bytes one = {0x5A};
  WritePayload("longer.bin", longer);
  WritePayload("shorter.bin", shorter);
  WritePayload("four.bin", four);
  WritePayload("one.bin", one);
  WriteText("patch.txt",
            "2 5 content longer.bin   # compressed, a new size\n"
            "3 8 content shorter.bin\n"
            "1 10 bytes@0x7000 four.bin  # compressed: expanded first\n"
            "3 7 bytes@255 one.bin\n"
            "3 7 bytes@0 four.bin\n");
  // Made first without a folder, so no record can become a delta and the file can be compared byte
  // for byte with the fixtures' block. The patch made with --against further down is judged
  // through show instead.
  RunResult plain = Make("patch.txt", "plain.exe");
  ASSERT_EQ(plain.exitStatus, 0) << plain.output;
  Bytes stub = ReadFileBytes(PatcherStubPath());
  Bytes expected = stub;
  Bytes block = BuildCheckedPatchBlock(stub.size(), 1,
                                       {{2, 5, kKindNewContent, longer},
                                        {3, 8, kKindNewContent, shorter},
                                        {1, 10, kKindBytes, four, 0x7000},
                                        {3, 7, kKindBytes, one, 255},
                                        {3, 7, kKindBytes, four, 0}});
  expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(ReadFileBytes(work_ + "/plain.exe"), expected);

  RunResult made = Tool(
      {"make", "-o", "patch.exe", "--stub", PatcherStubPath(), "--against", "data", "patch.txt"},
      work_);
  ASSERT_EQ(made.exitStatus, 0) << made.output;
  RunResult show = Tool({"show", "patch.exe"}, work_);
  EXPECT_EQ(show.exitStatus, 0);
  // Each row is matched from its number up to its kind, leaving out the payload offset and length.
  // The longer text travels as a delta, the 3-byte one as plain content, and the offset 0x7000 is
  // printed in decimal as 28672.
  for (const char* row :
       {"   0  LINKDATA2       5         5  delta ", "   1  LINKDATA3       8         8  content ",
        "   2  LINKDATA1      10        10  bytes@28672 ",
        "   3  LINKDATA3       7         7  bytes@255 "})
    EXPECT_NE(show.output.find(row), std::string::npos) << row << "\n" << show.output;
  RunResult json = Tool({"show", "patch.exe", "--json"}, work_);
  EXPECT_NE(json.output.find("\"content_offset\": 28672"), std::string::npos) << json.output;
  EXPECT_NE(json.output.find("\"kind\": \"content\""), std::string::npos) << json.output;

  // Asked before the run as well, so that "applied" further down is known to come from the
  // patcher's work.
  RunResult verifyBefore = Tool({"verify", "data", "patch.exe"}, work_);
  EXPECT_NE(verifyBefore.output.find("not applied"), std::string::npos) << verifyBefore.output;
  RunResult run = RunPatcher(work_ + "/patch.exe", data_);
  EXPECT_EQ(run.output, ConsoleText("Processing patch LINKDATA2-5: Done\n"
                                    "Processing patch LINKDATA3-8: Done\n"
                                    "Processing patch LINKDATA1-10: Done\n"
                                    "Processing patch LINKDATA3-7: Done\n"
                                    "Processing patch LINKDATA3-7: Done\n"
                                    "Success!\nPress Any Key..."));
  Contents expectedContents = before;
  // Assignment replaces the content and its size together, which is what sets new content apart
  // from the byte records below: those overwrite in place and leave the size alone.
  expectedContents[2][5] = longer;
  expectedContents[3][8] = shorter;
  // The offset counts in decoded content: bytes 28672 to 28675 lie well inside the 35872 bytes
  // that entry 1/10 expands to.
  std::copy(four.begin(), four.end(), expectedContents[1][10].begin() + 0x7000);
  // Offset 255 is the last byte of the 256-byte entry, the furthest a one-byte record can reach.
  expectedContents[3][7][255] = one[0];
  std::copy(four.begin(), four.end(), expectedContents[3][7].begin());
  EXPECT_EQ(EntryContents(), expectedContents);
  CZEPHFile_BIN_TQ4 archive;
  ASSERT_TRUE(archive.Open(Utf8ToWide(data_ + "/LINKDATA2.BIN").c_str(), CFile::kModeRead));
  // New content leaves the entry uncompressed and starting on a block boundary, and the archive's
  // length is a whole number of blocks.
  EXPECT_FALSE(archive.IsEntryCompressed(5));
  EXPECT_EQ(archive.GetEntryOffset(5) % kArchiveBlockBytes, 0u);
  EXPECT_EQ(archive.GetLength() % kArchiveBlockBytes, 0u);

  RunResult verify = Tool({"verify", "data", "patch.exe"}, work_);
  EXPECT_NE(verify.output.find("patch.exe: applied"), std::string::npos) << verify.output;
  // The second run has to recognise each record as already applied and leave the files byte for
  // byte as the first run left them.
  std::vector<Bytes> patched = FolderBytes();
  RunResult again = RunPatcher(work_ + "/patch.exe", data_);
  EXPECT_EQ(again.output, ConsoleText("Processing patch LINKDATA2-5: Already applied\n"
                                      "Processing patch LINKDATA3-8: Already applied\n"
                                      "Processing patch LINKDATA1-10: Already applied\n"
                                      "Processing patch LINKDATA3-7: Already applied\n"
                                      "Processing patch LINKDATA3-7: Already applied\n"
                                      "Success!\n"
                                      "This patch is installed here: run it with --uninstall to "
                                      "remove it.\nPress Any Key..."));
  EXPECT_EQ(FolderBytes(), patched);
  // Its receipt takes it back: index records restored, archives cut back, byte for byte.
  RunResult removed = Tool({"uninstall", "data", "patch.exe"}, work_);
  EXPECT_EQ(removed.exitStatus, 0) << removed.output;
  EXPECT_EQ(FolderBytes(), original);
}

// What make refuses of the new kinds: from the manifest alone, and against the folder, with the
// patcher's line and why.
TEST_F(ToolTest, MakeRefusesNewContentAndBytesTheArchivesCannotTake) {
  Sample();
  WritePayload("t.bin", TextBytes(1, 10));
  // These fail on the manifest alone, since Make names no folder. In the last case 0xFFFFFFFA is
  // 4294967290, and 10 more bytes end at 4294967300, beyond the 4294967296 of 4 GiB.
  const MakeRefusal kCases[] = {
      {"new content for a first entry", "1 0 content t.bin\n",
       "patch.txt:1: new content cannot be given to entry 0"},
      {"bytes without an offset", "1 3 bytes@ t.bin\n", "patch.txt:1: kind must be"},
      {"bytes ending at 4 GiB", "1 3 bytes@0xFFFFFFFA t.bin\n", "would end at 4 GiB or beyond"},
  };
  for (const MakeRefusal& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteText("patch.txt", c.manifest);
    RunResult run = Make("patch.txt", "out.exe");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(work_ + "/out.exe"));
  }
  // These need the entry's size and so a folder. Ten bytes at 250 end at 260, past the 256 of
  // entry 3/7; ten at 4090 end at 4100, past the 4096 that entry 2/5 has once decoded, so the
  // limit for a compressed entry is its decoded size.
  const struct {
    const char* name;
    std::string manifest, message;
  } kAgainst[] = {
      {"bytes past the entry's end", "3 7 bytes@250 t.bin\n",
       "patch.txt:1: the patcher would refuse it on data (\"Data lies past the entry's end\"): its "
       "bytes at 250 (0xfa), 10 (0xa) of them, run past the end of the entry's content"},
      {"bytes past a compressed entry's end", "2 5 bytes@4090 t.bin\n",
       "(\"Data lies past the entry's end\")"},
  };
  for (const auto& c : kAgainst) {
    SCOPED_TRACE(c.name);
    WriteText("patch.txt", c.manifest);
    RunResult run = Tool(
        {"make", "-o", "out.exe", "--stub", PatcherStubPath(), "--against", "data", "patch.txt"},
        work_);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(work_ + "/out.exe"));
  }
}

// One set of records run through both check and the patcher. allWritten picks the expected exit
// status: 0 when it is set, otherwise 3 for a run with refused records, or 1 when the layout does
// not fit the folder.
struct CheckCase {
  const char* name;
  LayoutType layout;
  std::vector<FixtureRecord> records;
  bool allWritten = false;
};

// The sample's entries: 0/3 plain motion, 1/10 compressed motion (35872 bytes decoded),
// 2/5 compressed text (4096), 3/7 plain text (256), every other entry 8 + n % 40 plain bytes.
std::vector<CheckCase> CheckCases() {
  Bytes block = PatternBytes(3, kMotionBlockSize);
  // Several cases sit exactly on a limit. Entry 541 is one past archive 0's last, 14691 one past
  // archive 1's last, and offset 35872 one past the final byte of entry 1/10. Two bytes at 255
  // overrun a 256-byte entry by one. One byte at 8999 fits, because an earlier record in the same
  // patch gave entry 2/5 its 9000 bytes.
  return {
      {"all written",
       1,
       {{0, 3, kKindMotion, block}, {1, 10, kKindMotion, block}, {3, 7, 0, TextBytes(1, 256)}},
       true},
      {"whole entry on a compressed entry", 1, {{2, 5, 0, TextBytes(1, 4096)}}},
      {"motion on a plain entry without a block", 1, {{3, 7, kKindMotion, block}}},
      {"motion on a compressed entry without a block", 1, {{2, 5, kKindMotion, block}}},
      {"wrong lengths and an unsupported kind",
       1,
       {{3, 7, 0, TextBytes(1, 255)}, {1, 10, kKindMotion, Bytes(100)}, {0, 1, 7, Bytes(9)}}},
      {"beyond the section, and ignored records",
       1,
       {{0, 541, 0, Bytes(8)}, {0, 2, 0, Bytes{}}, {1, 14691, kKindMotion, block}}},
      {"a whole entry after its expansion",
       1,
       {{1, 10, kKindMotion, block},
        {1, 10, 0, MakeMotionContainer(4, 99)},
        {1, 10, kKindMotion, block}},
       true},
      {"a motion record after its header is overwritten",
       1,
       {{0, 3, 0, TextBytes(2, 34832)}, {0, 3, kKindMotion, block}}},
      {"two expansions in one archive",
       1,
       {{2, 5, kKindMotion, block}, {1, 10, kKindMotion, block}, {1, 10, kKindMotion, block}}},
      {"another game version", 4, {{0, 3, kKindMotion, block}}},
      {"new content and bytes",
       1,
       {{2, 5, kKindNewContent, TextBytes(1, 9000)},
        {1, 10, kKindBytes, PatternBytes(2, 16), 100},
        {3, 7, kKindBytes, Bytes(256), 0},
        {2, 5, kKindBytes, Bytes(1), 8999}},
       true},
      {"new content and bytes refused",
       1,
       {{0, 0, kKindNewContent, Bytes(5)},
        {0, 541, kKindNewContent, Bytes(5)},
        {3, 7, kKindBytes, Bytes(2), 255},
        {1, 10, kKindBytes, Bytes(1), 35872}}},
  };
}

TEST_F(ToolTest, CheckAgreesWithThePatcherAndChangesNothing) {
  for (const CheckCase& c : CheckCases()) {
    SCOPED_TRACE(c.name);
    // The patcher changes the folder in every case that writes a record, so each case starts from
    // a new sample, and the old folder has to go first.
    RemoveFolder(data_);
    Sample();
    Bytes stub = ReadFileBytes(PatcherStubPath());
    // The block is built directly and not by make, because make refuses some of these records,
    // such as entry 541, before a patch exists.
    WritePatchExecutable(PatcherStubPath(), work_ + "/p.exe",
                         BuildPatchBlock(stub.size(), c.layout, c.records));
    std::vector<Bytes> before = FolderBytes();
    // check goes first, on the untouched folder, so its lines are a prediction that the patcher's
    // run on the same folder then confirms.
    RunResult check = Tool({"check", work_ + "/p.exe", data_}, work_);
    EXPECT_EQ(FolderBytes(), before);

    RunResult run = RunPatcher(work_ + "/p.exe", data_);
    // The patcher's own lines, then its key prompt; check prints the lines alone.
    EXPECT_EQ(RecordLines(check.output), RecordLines(run.output)) << check.output << run.output;
    // Both outputs must agree on whether they report success; which of the two it should be is
    // settled by the exit status below.
    EXPECT_EQ(check.output.find("Success!") != std::string::npos,
              run.output.find("Success!") != std::string::npos);
    if (c.layout == 4) {
      EXPECT_NE(check.output.find("Invalid LINKDATA0.BIN"), std::string::npos);
    }
    EXPECT_EQ(check.exitStatus, run.exitStatus) << check.output;
    // The layout 4 case is a mismatch with the layout 1 sample and ends in 1, not in the 3 of
    // refused records.
    EXPECT_EQ(run.exitStatus, c.allWritten ? 0 : c.layout == 4 ? 1 : 3) << run.output;
  }
}

// Two records on one entry, a compressed motion entry expanded, and the layout's conversion.
std::vector<FixtureRecord> OverlappingRecords() {
  // Order matters here. The whole-entry record on 1/10 is accepted because the motion record
  // before it expanded the entry. Entry 2/5 refuses a whole entry while it is compressed, then
  // takes 5000 bytes of new content, which is what lets two bytes at 4998 fit exactly. Entries 3/7
  // and 0/3 are each written twice, so an undo must return to the bytes from before the first
  // write.
  Bytes block = PatternBytes(5, kMotionBlockSize);
  return {{3, 7, 0, TextBytes(3, 256)},
          {1, 10, kKindMotion, block},
          {1, 10, 0, TextBytes(4, 35872)},
          {3, 7, 0, TextBytes(5, 256)},
          {0, 3, kKindMotion, block},
          {2, 5, 0, TextBytes(6, 4096)},  // refused: a whole entry on a compressed entry
          {0, 3, kKindMotion, PatternBytes(6, kMotionBlockSize)},
          {2, 5, kKindNewContent, TextBytes(7, 5000)},
          {3, 8, kKindBytes, PatternBytes(8, 3), 2},
          {2, 5, kKindBytes, PatternBytes(9, 2), 4998}};
}

TEST_F(ToolTest, PatchThenUndoRestoresEveryEntrysContent) {
  Sample();
  Contents original = EntryContents();
  Bytes stub = ReadFileBytes(PatcherStubPath());
  WritePatchExecutable(PatcherStubPath(), work_ + "/p.exe",
                       BuildPatchBlock(stub.size(), 1, OverlappingRecords()));
  // The undo is made before the patch runs, because the original bytes are read from the folder as
  // it stands now.
  RunResult undo = Tool({"undo", work_ + "/p.exe", data_, "-o", work_ + "/undo.exe"}, work_);
  ASSERT_EQ(undo.exitStatus, 0) << undo.output;
  // One of the ten records is refused by the patcher and changes nothing, which leaves nine to
  // take back.
  EXPECT_EQ(undo.output, ToolText(ToolArgument(work_ + "/undo.exe") + ": 9 records (of 10 in " +
                                  ToolArgument(work_ + "/p.exe") + "), layout 1\n"));

  RunResult run = RunPatcher(work_ + "/p.exe", data_);
  ASSERT_NE(run.output.find("Success!"), std::string::npos);
  EXPECT_NE(EntryContents(), original);
  RunResult back = RunPatcher(work_ + "/undo.exe", data_);
  EXPECT_EQ(RecordLines(back.output).size(), 9u);
  EXPECT_EQ(back.output.find("\t"), std::string::npos) << back.output;
  // Contents are compared and not files: undoing puts the original bytes back without compressing
  // entry 1/10 again.
  EXPECT_EQ(EntryContents(), original);

  CZEPHFile_BIN_TQ4 archive;
  ASSERT_TRUE(archive.Open(Utf8ToWide(data_ + "/LINKDATA1.BIN").c_str(), CFile::kModeRead));
  EXPECT_FALSE(archive.IsEntryCompressed(10));  // stays expanded, with its original bytes
}

// The undo's entry numbers are stored unconverted, so the patcher converts them as it does the
// patch's: a layout-2 folder, where archive 2's entries are one further on.
TEST_F(ToolTest, UndoKeepsThePatchsLayout) {
  Sample(2);
  Contents original = EntryContents();
  // By the sample's size rule entry 6 holds 8 + 6 % 40 = 14 bytes, and an entry record has to
  // match the length of the entry it replaces.
  WritePayload("t.bin", TextBytes(8, 8 + 6 % 40));
  WriteText("patch.txt", "2 6 entry t.bin\n");  // the folder's own number, as list shows it
  ASSERT_EQ(Make("patch.txt", "p.exe", 2).exitStatus, 0);
  ASSERT_EQ(Tool({"undo", "p.exe", data_, "-o", "undo.exe"}, work_).exitStatus, 0);
  // The patcher prints the converted number, so the line shows the same 6 that the manifest gave.
  EXPECT_EQ(RecordLines(RunPatcher(work_ + "/p.exe", data_).output),
            std::vector<std::string>{"Processing patch LINKDATA2-6: Done"});
  EXPECT_EQ(EntryContents()[2][6], TextBytes(8, 14));
  RunPatcher(work_ + "/undo.exe", data_);
  EXPECT_EQ(EntryContents(), original);
}

// No sample is made, as none of these refusals needs a data folder. Besides bad manifests, the
// test covers a stub that is already a patch, a missing stub, an output in a missing folder and a
// command without -o.
TEST_F(ToolTest, EveryRefusalOfMakeLeavesNoOutputFile) {
  WritePayload("motion.bin", PatternBytes(1, kMotionBlockSize));
  // One byte under the required 33792, so the size check is tested right at its edge.
  WritePayload("short.bin", PatternBytes(1, kMotionBlockSize - 1));
  WritePayload("empty.bin", {});
  WritePayload("t.bin", TextBytes(1, 10));
  const MakeRefusal kCases[] = {
      {"archive 4", "0 1 entry t.bin\n4 1 entry t.bin\n",
       "patch.txt:2: archive must be 0, 1, 2 or 3"},
      {"unknown kind", "# c\n\n0 1 whole t.bin\n", "patch.txt:3: kind must be"},
      {"missing payload", "0 1 entry nothere.bin\n", "patch.txt:1: cannot read payload"},
      {"empty payload", "0 1 entry empty.bin\n", "patch.txt:1: payload empty.bin is empty"},
      {"short motion payload", "0 3 motion short.bin\n",
       "patch.txt:1: a motion payload must be 33792 (0x8400) bytes"},
      {"entry beyond the section", "0 541 entry t.bin\n", "beyond the 541 entries"},
      {"missing fields", "0 1 entry\n", "patch.txt:1: expected ARCHIVE ENTRY KIND PAYLOAD-FILE"},
      {"a comment for the payload", "0 1 entry # t.bin\n",
       "patch.txt:1: expected ARCHIVE ENTRY KIND PAYLOAD-FILE"},
      {"an unclosed quote", "0 1 entry \"t.bin\n",
       "patch.txt:1: the quoted payload path has no closing quote"},
      {"words after the quote", "0 1 entry \"t.bin\" t.bin\n",
       "patch.txt:1: unexpected \"t.bin\" after the quoted payload path"},
      {"an empty quoted path", "0 1 entry \"\"\n", "patch.txt:1: the quoted payload path is empty"},
      {"a mark that is not at the start",
       "0 1 entry t.bin\n\xEF\xBB\xBF"
       "0 2 entry t.bin\n",
       "patch.txt:2: archive must be 0, 1, 2 or 3, not \"\xEF\xBB\xBF"
       "0\""},
  };
  for (const MakeRefusal& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteText("patch.txt", c.manifest);
    RunResult run = Make("patch.txt", "out.exe");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(work_ + "/out.exe"));
  }

  WriteText("patch.txt", "0 3 motion motion.bin\n");
  // A valid patch is made first so that it can serve as the stub of the next command, which must
  // notice the block it already carries.
  ASSERT_EQ(Make("patch.txt", "made.exe").exitStatus, 0);
  RunResult patched = Tool({"make", "-o", "out.exe", "--stub", "made.exe", "patch.txt"}, work_);
  EXPECT_EQ(patched.exitStatus, 2);
  EXPECT_NE(patched.output.find("already carries a patch block"), std::string::npos);
  RunResult noStub = Tool({"make", "-o", "out.exe", "--stub", "nothere", "patch.txt"}, work_);
  EXPECT_EQ(noStub.exitStatus, 2);
  // Make does not create the folder an output path names; the check below makes sure "missing" has
  // not appeared.
  RunResult noFolder = Make("patch.txt", "missing/out.exe");
  EXPECT_EQ(noFolder.exitStatus, 2);
  EXPECT_FALSE(fs::exists(work_ + "/missing"));
  RunResult usage = Tool({"make", "patch.txt"}, work_);
  EXPECT_EQ(usage.exitStatus, 2);

  std::vector<std::string> left;
  // Directory iteration has no fixed order, hence the sort. Comparing the full list catches
  // temporary files left behind as well as an unwanted output.
  for (const auto& file : fs::directory_iterator(work_)) left.push_back(file.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"empty.bin", "made.exe", "motion.bin", "patch.txt",
                                            "short.bin", "t.bin"}));
}

// A manifest as editors save it: a byte-order mark, "\r\n" line ends, a quoted payload path with
// spaces and a "#". It makes the same patch as the plain manifest.
TEST_F(ToolTest, ManifestsReadAsEditorsSaveThem) {
  Bytes motion = PatternBytes(1, kMotionBlockSize), text = TextBytes(9, 256);
  WritePayload("a.bin", motion);
  WritePayload("t.bin", text);
  // The name begins with a space and contains a "#", either of which would end or change the path
  // if it were not quoted.
  WritePayload(" my #1 motion.bin", motion);
  WritePayload("my text.bin", text);
  WriteText("plain.txt", "0 3 motion a.bin\n3 7 entry t.bin\n");
  WriteText("saved.txt",
            "\xEF\xBB\xBF# saved by an editor\r\n"
            "0 3 motion \" my #1 motion.bin\"  # quoted\r\n"
            "3 7 entry \"my text.bin\"\r\n");
  ASSERT_EQ(Make("plain.txt", "plain.exe").exitStatus, 0);
  RunResult saved = Make("saved.txt", "saved.exe");
  ASSERT_EQ(saved.exitStatus, 0) << saved.output;
  EXPECT_EQ(saved.output,
            ToolText(ChecksNothing("saved.exe") + ExeNameWarning("saved.exe", PatcherStubPath()) +
                     "saved.exe: 2 records, layout 1\n"));
  // The two manifests name different payload files with equal contents, so identical patches also
  // show that the file names leave no trace in the output.
  EXPECT_EQ(ReadFileBytes(work_ + "/saved.exe"), ReadFileBytes(work_ + "/plain.exe"));
}

// Slips an author makes, each caught with a line that says what to do, before anything is
// written.
TEST_F(ToolTest, AuthorsSlipsAreCaughtBeforeAnythingIsWritten) {
  // The folder has layout 2 while the first two cases ask for 1 and 4. Both get the same advice,
  // --layout 2, because it comes from the folder's entry counts and not from the request.
  Sample(2);
  WritePayload("a.bin", PatternBytes(1, kMotionBlockSize));
  WriteText("patch.txt", "0 3 motion a.bin\n");
  const std::string counts = "541 / 14690 / 444 / 25039";
  const struct {
    const char* name;
    std::vector<std::string> words;  // after the command, --stub given
    std::string output;
  } kCases[] = {
      {"a layout-2 folder for a layout-1 patch",
       {"make", "-o", "p.exe", "--layout", "1", "--against", "data", "patch.txt"},
       "linkpatch-tool: data: its entry counts (" + counts +
           ") are those of layout 2, not layout 1; make the patch with --layout 2\n"},
      {"a layout-2 folder for a layout-4 patch",
       {"make", "-o", "p.exe", "--layout", "4", "--against", "data", "patch.txt"},
       "linkpatch-tool: data: its entry counts (" + counts +
           ") are those of layout 2, not layout 4; make the patch with --layout 2\n"},
      {"a manifest into a missing folder",
       {"diff", "data", "data", "-o", "p.exe", "--manifest-out", "missing/patch.txt"},
       "linkpatch-tool: missing: no such folder, for --manifest-out missing/patch.txt; nothing "
       "was written\n"},
      {"a manifest over a folder",
       {"diff", "data", "data", "-o", "p.exe", "--manifest-out", "data"},
       "linkpatch-tool: data: not a regular file\n"},
  };
  std::vector<Bytes> before = FolderBytes();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = c.words;
    // --stub goes in right after the command word. The diff cases get it too, so a missing stub
    // can't be the reason for their refusal.
    words.insert(words.begin() + 1, {"--stub", PatcherStubPath()});
    RunResult run = Tool(words, work_);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, ToolText(c.output));
    // The listing must show just the inputs: no p.exe, no manifest and no temporary file, even
    // where the fault concerns the second output and not the patch itself.
    std::vector<std::string> left;
    for (const auto& file : fs::directory_iterator(work_)) left.push_back(file.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.bin", "data", "patch.txt"}));
  }
  EXPECT_EQ(FolderBytes(), before);
  // Told the layout, make goes ahead, without the warning of a patch that checks nothing.
  RunResult made = Tool({"make", "-o", "p.exe", "--stub", PatcherStubPath(), "--layout", "2",
                         "--against", "data", "patch.txt"},
                        work_);
  EXPECT_EQ(made.exitStatus, 0);
  EXPECT_EQ(made.output, ToolText(ExeNameWarning("p.exe", PatcherStubPath()) +
                                  "p.exe: 1 record, layout 2, made against a data folder\n"));
}

TEST_F(ToolTest, ListAndExtractShowTheSample) {
  Sample();
  RunResult list = Tool({"list", data_, "1"}, work_);
  EXPECT_EQ(list.exitStatus, 0);
  EXPECT_NE(list.output.find(ToolText("LINKDATA1.BIN: 14691 entries\n")), std::string::npos);
  // The offset 176 follows from the sample's sizes. Entries 0 to 8 hold 8 to 16 bytes and take 16
  // each, 144 together; entry 9 holds 17 and takes 32. Entry 10 therefore starts at 176, with a
  // decoded size of 35872.
  EXPECT_NE(
      list.output.find(ToolText("\n    10  176 (0xb0)               35872 (0x8c20)         ")),
      std::string::npos)
      << list.output.substr(0, 2000);
  EXPECT_NE(list.output.find(ToolText("yes        yes\n")), std::string::npos);

  RunResult extract = Tool({"extract", data_, "1", "10", "-o", "m.bin"}, work_);
  EXPECT_EQ(extract.exitStatus, 0) << extract.output;
  // The extracted file is the decoded container and not the chunks stored in the archive.
  EXPECT_EQ(ReadFileBytes(work_ + "/m.bin"), MakeMotionContainer(4, 10));
  // The sample's archive 1 ends at entry 14690, so this is the first number out of range.
  EXPECT_EQ(Tool({"extract", data_, "1", "14691", "-o", "x.bin"}, work_).exitStatus, 2);
  EXPECT_EQ(Tool({"sample", data_}, work_).exitStatus, 2);  // never over an existing folder
}

// What -o may not replace: anything but a regular file, and any input of the command, whatever
// name reaches it. Each is refused with OUT as given, before anything is written.
TEST_F(ToolTest, OutputsNeverReplaceWhatTheyShouldNot) {
  if (ToolIsWindowsProgram())
    GTEST_SKIP() << "FIFOs and hard links are made with POSIX calls and judged by the Linux tool";
  Sample();
  WritePayload("a.bin", PatternBytes(1, kMotionBlockSize));
  WriteText("patch.txt", "0 3 motion a.bin\n");
  ASSERT_EQ(Make("patch.txt", "p.exe").exitStatus, 0);
  fs::create_directory(work_ + "/folder");
  ASSERT_EQ(mkfifo((work_ + "/fifo").c_str(), 0644), 0);
  // The hard link and the symbolic link reach an input under another name, so comparing paths as
  // text would miss both; the tool has to compare the files themselves.
  fs::create_hard_link(work_ + "/a.bin", work_ + "/hard.bin");
  fs::create_symlink("patch.txt", work_ + "/link.txt");
  // Commands are kept as one string and split at whitespace in the loop below, so the stub's path
  // must not contain spaces.
  const std::string make = "make --stub " + PatcherStubPath() + " patch.txt -o";
  const struct {
    std::string command;  // the words before OUT
    std::string out;
    std::string message;
  } kCases[] = {
      {make, "folder", "folder: not a regular file"},
      {make, "fifo", "fifo: not a regular file"},
      {make, "patch.txt", "patch.txt: the same file as the input patch.txt"},
      {make, "link.txt", "link.txt: the same file as the input patch.txt"},
      {make, "hard.bin", "hard.bin: the same file as the input"},
      {make, "missing/p.exe", "missing/p.exe: cannot write it: No such file or directory"},
      {"undo p.exe data -o", "p.exe", "p.exe: the same file as the input p.exe"},
      {"undo p.exe data -o", "data/LINKDATA0.BIN",
       "data/LINKDATA0.BIN: the same file as the input data/LINKDATA0.BIN"},
      {"undo p.exe data -o", "fifo", "fifo: not a regular file"},
      {"extract data 1 10 -o", "data/LINKDATA1.BIN",
       "data/LINKDATA1.BIN: the same file as the input data/LINKDATA1.BIN"},
      {"extract data 1 10 -o", "data/LINKDATA.idx",
       "data/LINKDATA.idx: the same file as the input data/LINKDATA.idx"},
      {"extract data 1 10 -o", "folder", "folder: not a regular file"},
  };
  // Some cases aim at the data files themselves, so the folder is compared raw once the loop is
  // done.
  std::vector<Bytes> before = FolderBytes();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command + " " + c.out);
    std::vector<std::string> words;
    std::istringstream in(c.command);
    for (std::string word; in >> word;) words.push_back(word);
    words.push_back(c.out);
    RunResult run = Tool(words, work_);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.output.find("linkpatch-tool: " + c.message), std::string::npos) << run.output;
  }
  EXPECT_EQ(FolderBytes(), before);
  // The refusals must leave their targets as they were: the FIFO is still a FIFO, and the payload
  // behind the hard link and the manifest behind the symbolic link keep their bytes.
  EXPECT_EQ(fs::status(work_ + "/fifo").type(), fs::file_type::fifo);
  EXPECT_EQ(ReadFileBytes(work_ + "/hard.bin"), PatternBytes(1, kMotionBlockSize));
  EXPECT_EQ(ReadFileBytes(work_ + "/patch.txt"), Bytes({'0', ' ', '3', ' ', 'm', 'o', 't', 'i', 'o',
                                                        'n', ' ', 'a', '.', 'b', 'i', 'n', '\n'}));
  for (const auto& file : fs::directory_iterator(work_))
    EXPECT_EQ(file.path().string().find(".partial-"), std::string::npos) << file.path();

  // A link to a regular output is followed: the file it names is replaced, the link stays.
  fs::create_symlink("p.exe", work_ + "/link.exe");
  // p.exe is an input of undo but not of extract, so replacing it through the link is allowed
  // here. The link's target is relative and resolves beside the link, in work_.
  ASSERT_EQ(Tool({"extract", "data", "1", "10", "-o", "link.exe"}, work_).exitStatus, 0);
  EXPECT_TRUE(fs::is_symlink(work_ + "/link.exe"));
  EXPECT_EQ(ReadFileBytes(work_ + "/p.exe"), MakeMotionContainer(4, 10));
}

// The tool's own manners: usage after an error on standard error with the nearest command, a
// count in the singular, a warning for a target named twice, an empty manifest refused, an entry
// extracted to standard output.
TEST_F(ToolTest, ToolTalksToTheRightStreams) {
  // The shell drops standard error, so whatever the result holds came from standard output. The
  // tool's path is passed as $0 and its arguments as "$@", which spares them any quoting. The
  // command runs in "/", so paths given to it have to be absolute.
  auto stdoutOnly = [](const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" 2>/dev/null", LINKPATCH_TOOL};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return RunNativeProgram("/bin/sh", words, "/");
  };
  RunResult unknown = Tool({"lsit"}, work_);
  EXPECT_EQ(unknown.exitStatus, 2);
  // Searching backwards from position 0 can match at the start alone, which makes this a test that
  // the output begins with the text.
  EXPECT_EQ(unknown.output.rfind(ToolText("linkpatch-tool: unknown command \"lsit\"; did you "
                                          "mean \"list\"?\n\nusage: linkpatch-tool COMMAND"),
                                 0),
            0u)
      << unknown.output;
  EXPECT_EQ(stdoutOnly({"lsit"}).output, "");
  EXPECT_EQ(stdoutOnly({}).output, "");
  // This word is not close to a command, so no suggestion may appear.
  EXPECT_EQ(Tool({"frobnicate"}, work_).output.find("did you mean"), std::string::npos);
  EXPECT_NE(stdoutOnly({"--help"}).output.find("usage: linkpatch-tool COMMAND"), std::string::npos);

  Sample();
  WritePayload("a.bin", PatternBytes(1, kMotionBlockSize));
  WriteText("one.txt", "0 3 motion a.bin\n");
  EXPECT_EQ(Make("one.txt", "p.exe").output,
            ToolText(ChecksNothing("p.exe") + ExeNameWarning("p.exe", PatcherStubPath()) +
                     "p.exe: 1 record, layout 1\n"));
  // 0x3 and 3 are the same entry, so the third line has to be matched with the first by number and
  // not by spelling. It is a warning and no more: the patch is made and keeps all three records.
  WriteText("twice.txt", "0 3 motion a.bin\n0 4 motion a.bin\n0 0x3 motion a.bin\n");
  RunResult twice = Make("twice.txt", "p.exe");
  EXPECT_EQ(twice.exitStatus, 0);
  EXPECT_EQ(
      twice.output,
      ToolText("linkpatch-tool: twice.txt:3: warning: the same entry of LINKDATA0.BIN as line "
               "1; the later record writes over the earlier\n" +
               ChecksNothing("p.exe") + ExeNameWarning("p.exe", PatcherStubPath()) +
               "p.exe: 3 records, layout 1\n"));
  // A comment and a blank line are both valid manifest lines, so the refusal is for having no
  // record and not for a syntax error.
  WriteText("empty.txt", "# nothing yet\n\n");
  RunResult empty = Make("empty.txt", "q.exe");
  EXPECT_EQ(empty.exitStatus, 2);
  EXPECT_EQ(empty.output,
            ToolText("linkpatch-tool: empty.txt: no records; a patch needs at least one\n"));
  EXPECT_FALSE(fs::exists(work_ + "/q.exe"));

  // "-" sends the content to standard output. The exact comparison also shows that no message is
  // mixed into it there.
  RunResult extracted = stdoutOnly({"extract", data_, "1", "10", "-o", "-"});
  EXPECT_EQ(extracted.exitStatus, 0);
  EXPECT_EQ(Bytes(extracted.output.begin(), extracted.output.end()), MakeMotionContainer(4, 10));
}

// Entries whose records claim the whole archive as compressed bytes: list reads their headers
// and first chunks only. When it read whole entries, this took minutes.
TEST_F(ToolTest, ListCostFollowsTheArchiveNotItsClaims) {
  DataFolder folder = DataFolder::Generate(1);
  // One 32 MiB entry, 33554432 bytes, fills the front of the archive, with the other entries
  // placed after it.
  folder.archives[1][0] = PlainEntry(PatternBytes(3, 32u << 20));
  uint64_t length = folder.ArchiveBytes(1).size();
  for (uint32_t n = 1; n < folder.archives[1].size(); ++n) {
    FolderEntry& entry = folder.archives[1][n];
    entry.compressed = true;
    entry.size = 0x10000000;
    // Each stored size runs from the entry's own offset to the end of the archive, so every claim
    // stays inside the file while overlapping the entries after it. The length was taken before
    // the loop, so altering one entry does not shift the limit for the next.
    entry.storedSizeOverride = length - folder.OffsetOf(1, n);
  }
  fs::create_directory(data_);
  folder.Write(data_);
  RunResult list = Tool({"list", data_, "1"}, work_);
  EXPECT_EQ(list.exitStatus, 0);
  EXPECT_NE(list.output.find(ToolText("LINKDATA1.BIN: 14691 entries\n")), std::string::npos)
      << list.output;
  // The processor time it used, which a loaded machine does not stretch as it does the wall
  // clock's (under wine, the wine loader's).
  EXPECT_LT(list.userSeconds + list.systemSeconds, 30) << "the time list took to read its headers";
}

// A FIFO in every role the tool reads: refused at once with "FILE: not a regular file" (or, for
// check, the patcher's own line). When open() waited for a writer, each of these hung.
TEST_F(ToolTest, FifoInEveryRoleIsRefusedAtOnce) {
  // Covers manifest, payload, stub and patch files, then the archives and index of a folder. Cases
  // with a file name in `file` use the copy in held/, where that file becomes a FIFO for one case.
  if (ToolIsWindowsProgram()) GTEST_SKIP() << "FIFOs are a POSIX file kind";
  Sample();
  WritePayload("a.bin", PatternBytes(1, kMotionBlockSize));
  WriteText("patch.txt", "0 3 motion a.bin\n");
  ASSERT_EQ(Make("patch.txt", "p.exe").exitStatus, 0);
  ASSERT_EQ(mkfifo((work_ + "/fifo").c_str(), 0644), 0);
  WriteText("fifo-payload.txt", "0 3 motion fifo\n");
  // A separate copy keeps data_ whole, both for the cases that need a working folder and as the
  // source for putting files back.
  fs::create_directory(work_ + "/held");
  for (const char* file : kFiles) fs::copy(data_ + "/" + file, work_ + "/held/" + file);
  const std::string stub = PatcherStubPath();
  const struct {
    const char* role;
    std::string file;  // in held/, replaced by a FIFO; empty for none
    std::vector<std::string> words;
    std::string message;
  } kCases[] = {
      {"manifest", "", {"make", "-o", "o.exe", "--stub", stub, "fifo"}, "fifo: not a regular file"},
      {"payload",
       "",
       {"make", "-o", "o.exe", "--stub", stub, "fifo-payload.txt"},
       "fifo-payload.txt:1: payload fifo: not a regular file"},
      {"stub",
       "",
       {"make", "-o", "o.exe", "--stub", "fifo", "patch.txt"},
       "fifo: not a regular file"},
      {"patch to show", "", {"show", "fifo"}, "fifo: not a regular file"},
      {"patch to check", "", {"check", "fifo", "data"}, "fifo: not a regular file"},
      {"patch to undo", "", {"undo", "fifo", "data", "-o", "u.exe"}, "fifo: not a regular file"},
      {"archive to list",
       "LINKDATA1.BIN",
       {"list", "held"},
       "held/LINKDATA1.BIN: not a regular file"},
      {"index to list", "LINKDATA.idx", {"list", "held"}, "held/LINKDATA.idx: not a regular file"},
      {"archive to extract",
       "LINKDATA1.BIN",
       {"extract", "held", "1", "10", "-o", "x.bin"},
       "held/LINKDATA1.BIN: not a regular file"},
      {"index to extract",
       "LINKDATA.idx",
       {"extract", "held", "1", "10", "-o", "x.bin"},
       "held/LINKDATA.idx: not a regular file"},
      {"index to check", "LINKDATA.idx", {"check", "p.exe", "held"}, "Can't open LINKDATA0.BIN"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.role);
    if (!c.file.empty()) {
      fs::remove(work_ + "/held/" + c.file);
      ASSERT_EQ(mkfifo((work_ + "/held/" + c.file).c_str(), 0644), 0);
    }
    // A tool that waits for the FIFO's other end never ends by itself: killed after a bound
    // far beyond any prompt refusal on a slow machine.
    const int bound = 60;
    // Standard error is joined to the output because refusals are printed there. timeout replaces
    // a hang with KILL, which shows as exit status 137, that is 128 + 9.
    std::vector<std::string> words = {"-s",          "KILL", std::to_string(bound),
                                      "/bin/sh",     "-c",   "exec \"$0\" \"$@\" 2>&1",
                                      LINKPATCH_TOOL};
    words.insert(words.end(), c.words.begin(), c.words.end());
    RunResult run = RunNativeProgram("timeout", words, work_);
    // check answers whether the patcher would go ahead with a folder's files; a patch file that
    // cannot be read stops it in trouble, as it stops every other command.
    bool patcherRefuses = c.words[0] == "check" && !c.file.empty();
    EXPECT_EQ(run.exitStatus, patcherRefuses ? 1 : 2)
        << "killed after " << bound << " s when 137: the tool waited on the FIFO";
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // The real file is put back so that the next case meets a single FIFO and not those of earlier
    // cases as well.
    if (!c.file.empty()) {
      fs::remove(work_ + "/held/" + c.file);
      fs::copy(data_ + "/" + c.file, work_ + "/held/" + c.file);
    }
  }
  EXPECT_FALSE(fs::exists(work_ + "/o.exe"));
}

// Authors list and extract while a player patches: the readers share the folder with each other
// and the patcher waits out their moments on the index, so no record is skipped. When every
// reader locked the index, about one run in two skipped motion records.
TEST_F(ToolTest, ReadersBesideAPatchRunSkipNothing) {
  if (ToolIsWindowsProgram())
    GTEST_SKIP()
        << "native only for now: the Windows side of sharing is in the patcher's wine tests";
  DataFolder folder = DataFolder::Generate(1);
  std::vector<FixtureRecord> records;
  // Sixty compressed motion entries, 100 to 159, each get a motion record. The extractor below
  // reads entry 120, one of those being rewritten while it reads.
  for (uint32_t n = 100; n < 160; ++n) {
    folder.archives[1][n] = ChunkedEntry(MakeMotionContainer(4, n));
    records.push_back({1, n, kKindMotion, PatternBytes(n, kMotionBlockSize)});
  }
  Bytes stub = ReadFileBytes(PatcherStubPath());
  WritePatchExecutable(PatcherStubPath(), work_ + "/p.exe",
                       BuildPatchBlock(stub.size(), 1, records));
  std::atomic<bool> patching{true};
  std::atomic<int> reads{0};
  // Keeps starting the tool until the flag drops. Results are ignored, since what matters is the
  // effect on the patcher. The words are taken by value, so each thread owns its list, and both
  // flag and counter are atomic because threads share them.
  auto reader = [&](std::vector<std::string> words) {
    while (patching) {
      Tool(words, work_);
      ++reads;
    }
  };
  // Whether a reader meets the patcher at a bad moment is a matter of timing, so the run is
  // repeated, each time on a newly written folder with all records still to apply.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    RemoveFolder(data_);
    fs::create_directory(data_);
    folder.Write(data_);
    // Raised again before the threads start; left false from the round before, it would make both
    // readers return at once.
    patching = true;
    std::thread lister(reader, std::vector<std::string>{"list", data_, "1"});
    std::thread extractor(reader,
                          std::vector<std::string>{"extract", data_, "1", "120", "-o", "x.bin"});
    RunResult run = RunPatcher(work_ + "/p.exe", data_);
    // Lowered before the joins, which would otherwise wait for ever on loops that have no other
    // end.
    patching = false;
    lister.join();
    extractor.join();
    // One line is expected per record, sixty in all, so a record that vanished without a message
    // would be noticed too.
    EXPECT_EQ(RecordLines(run.output).size(), records.size());
    EXPECT_EQ(run.output.find("\t"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Success!"), std::string::npos);
  }
  // Guards against a pass in which no reader ever ran beside the patcher.
  EXPECT_GT(reads.load(), 0);
}

// The tool takes and prints POSIX names as the bytes they are.
TEST_F(ToolTest, WorksInFoldersWhoseNamesAreNotUtf8) {
  if (ToolIsWindowsProgram()) GTEST_SKIP() << "names that are not UTF-8 are POSIX byte names";
  // The bytes 0xFC to 0xFF occur nowhere in valid UTF-8, so a tool that converted names on the way
  // in or out would fail to find these files or would print them changed.
  data_ = work_ + "/\xFF-data";
  Sample();
  fs::create_directory(work_ + "/\xFE");
  WriteFileBytes(work_ + "/\xFE/a.bin", PatternBytes(1, kMotionBlockSize));
  // The manifest says a.bin and that file exists solely in the \xFE folder, so the payload must be
  // looked up beside the manifest and not in the working directory.
  WriteText("\xFE/patch.txt", "0 3 motion a.bin\n");
  RunResult made = Make("\xFE/patch.txt", "\xFE/p\xFD.exe");
  // Compared without ToolText, as the test is skipped for the Windows tool; the name must come
  // back with its exact bytes.
  EXPECT_EQ(made.output, ChecksNothing("\xFE/p\xFD.exe") +
                             ExeNameWarning("\xFE/p\xFD.exe", PatcherStubPath()) +
                             "\xFE/p\xFD.exe: 1 record, layout 1\n");
  RunResult extract = Tool({"extract", data_, "1", "10", "-o", "\xFE/m.bin"}, work_);
  EXPECT_EQ(extract.exitStatus, 0) << extract.output;
  EXPECT_EQ(ReadFileBytes(work_ + "/\xFE/m.bin"), MakeMotionContainer(4, 10));
  RunResult check = Tool({"check", "\xFE/p\xFD.exe", data_}, work_);
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  // An error message has to carry the bytes through as well, so the last command names a folder
  // that does not exist.
  RunResult missing = Tool({"list", work_ + "/\xFC"}, work_);
  EXPECT_NE(missing.output.find(work_ + "/\xFC/LINKDATA0.BIN: cannot open it"), std::string::npos)
      << missing.output;
}

TEST_F(ToolTest, VersionIsTheProjects) {
  // The long and short options must print the same line. The version macro is joined to its
  // neighbours by literal concatenation, so it has to be defined as a string literal.
  for (const char* option : {"--version", "-V"}) {
    SCOPED_TRACE(option);
    RunResult run = Tool({option}, work_);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, ToolText("linkpatch-tool " LINKPATCH_VERSION "\n"));
  }
}

}  // namespace
