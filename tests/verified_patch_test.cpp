// End-to-end: patches with a check section, made by the built linkpatch-tool and run by the built
// patcher on sample data folders with the real entry counts: a damaged download refused before
// any archive is opened, the tool's refusals at make time, and undo's section.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/patch/check_section.h"
#include "archive/archive_file.h"
#include "archive/motion_locator.h"
#include "authoring/sample_folder.h"
#include "platform/utf8.h"
#include "tests/fixtures.h"
#include "tests/patcher_runner.h"
#include "tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;

const char* const kFiles[] = {"LINKDATA0.BIN", "LINKDATA1.BIN", "LINKDATA2.BIN", "LINKDATA3.BIN",
                              "LINKDATA.idx"};
const char kDamaged[] = "Invalid patch data: the patch file is damaged, download it again\n";

class VerifiedPatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = MakeTempFolder("verified");
    data_ = work_ + "/data";
    fs::create_directory(data_);
    sample_ = MakeSampleFolder(1);
    sample_.Write(data_);
  }
  void TearDown() override { RemoveFolder(work_); }

  static RunResult Tool(const std::vector<std::string>& arguments, const std::string& folder) {
    return RunTool(arguments, folder);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(work_ + "/" + name) << text;
  }
  // Makes `out` from the manifest `text` with the payloads `payloads` (name, bytes), against the
  // data folder unless `against` is false.
  RunResult Make(const std::string& out, const std::string& text,
                 const std::vector<std::pair<std::string, Bytes>>& payloads, bool against = true) {
    for (const auto& payload : payloads)
      WriteFileBytes(work_ + "/" + payload.first, payload.second);
    Write("patch.txt", text);
    std::vector<std::string> words = {"make", "-o", out, "--stub", PatcherStubPath()};
    if (against) words.insert(words.end(), {"--against", data_});
    words.push_back("patch.txt");
    return Tool(words, work_);
  }
  std::vector<Bytes> Folder() const {
    std::vector<Bytes> files;
    for (const char* name : kFiles) files.push_back(ReadFileBytes(data_ + "/" + name));
    return files;
  }
  Bytes Stored(uint32_t archive, uint32_t n) const { return sample_.archives[archive][n].stored; }
  std::string work_, data_;
  DataFolder sample_;
};

// Every byte of the table, the payloads and the section flipped in turn (the footer's signature
// aside, which makes it a patch without a section): refused before any archive is opened, the
// folder unchanged.
TEST_F(VerifiedPatchTest, EveryCorruptedByteIsRefusedBeforeAnyArchiveIsOpened) {
  Bytes a = PatternBytes(1, static_cast<uint32_t>(Stored(0, 1).size()));
  Bytes b = PatternBytes(2, static_cast<uint32_t>(Stored(0, 2).size()));
  RunResult made =
      Make("good.exe", "0 1 entry a.bin\n0 2 entry b.bin\n", {{"a.bin", a}, {"b.bin", b}});
  ASSERT_EQ(made.exitStatus, 0) << made.output;
  const Bytes good = ReadFileBytes(work_ + "/good.exe");
  const size_t blockStart = ReadFileBytes(PatcherStubPath()).size();
  const size_t signature = good.size() - kTrailerBytes - 8;
  const std::vector<Bytes> before = Folder();
  // Each corrupted patch is a file of its own, written and closed before it runs and removed
  // after. One file flipped in place and back, run after run, was written while the system could
  // still hold the run before: a program still held as running refuses a writer (ETXTBSY), and
  // wine lets go of a program's files only after its exit has been seen.
  size_t tried = 0;
  for (size_t position = blockStart; position < signature; ++position, ++tried) {
    SCOPED_TRACE(position - blockStart);
    const std::string bad = work_ + "/bad-" + std::to_string(position - blockStart) + ".exe";
    fs::copy_file(work_ + "/good.exe", bad);
    {
      std::fstream file(bad, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(position));
      file.put(static_cast<char>(good[position] ^ 0x01));
      ASSERT_TRUE(file.flush()) << "cannot write " << bad;
    }
    RunResult run = RunPatcher(bad, data_);
    ASSERT_EQ(run.output, ConsoleText(std::string(kDamaged) + "Press Any Key...")) << Outcome(run);
    ASSERT_EQ(run.exitStatus, 1) << Outcome(run);
    ASSERT_EQ(Folder(), before);
    fs::remove(bad);
  }
  EXPECT_EQ(tried, a.size() + b.size() + 2 * kRecordBytes + CheckSectionLength(2, true) + 4);

  RunResult run = RunPatcher(work_ + "/good.exe", data_);
  EXPECT_EQ(run.output, ConsoleText("Processing patch LINKDATA0-1: Done\n"
                                    "Processing patch LINKDATA0-2: Done\n"
                                    "Success!\nPress Any Key..."));
  EXPECT_EQ(run.exitStatus, 0);
}

// With --against, every record the patcher would refuse on that folder is refused at make time,
// each with its manifest line, and no file is written.
TEST_F(VerifiedPatchTest, MakeAgainstRefusesWhatThePatcherWouldRefuse) {
  Bytes block = PatternBytes(3, kMotionBlockSize);
  const std::vector<std::pair<std::string, Bytes>> payloads = {
      {"long.bin", PatternBytes(4, static_cast<uint32_t>(Stored(0, 1).size() + 1))},
      {"text.bin", TextBytes(5, 4096)},
      {"motion.bin", block},
      {"fits.bin", PatternBytes(6, static_cast<uint32_t>(Stored(0, 2).size()))}};
  RunResult run = Make("out.exe",
                       "0 2 entry fits.bin\n"
                       "0 1 entry long.bin     # not the entry's size\n"
                       "2 5 entry text.bin     # a compressed entry\n"
                       "3 7 motion motion.bin  # no motion block\n"
                       "1 10 motion motion.bin # a compressed motion entry: fine\n",
                       payloads);
  EXPECT_EQ(run.exitStatus, 2);
  const std::string where = "linkpatch-tool: patch.txt:";
  const std::string would = ": the patcher would refuse it on " + ToolArgument(data_) + " (\"";
  EXPECT_EQ(run.output,
            ToolText(where + "2" + would + "Unmatch data length\"): the payload has 10 (0xa)" +
                     " bytes, the entry's stored size is 9 (0x9)\n" + where + "3" + would +
                     "Can't expand data\"): the entry is compressed, and an entry record" +
                     " replaces its stored bytes as they are; a content, bytes or motion" +
                     " record can change it\n" + where + "4" + would +
                     "Can't locate motion data\"): the entry holds no motion block\n"));
  EXPECT_FALSE(fs::exists(work_ + "/out.exe"));

  Write("patch.txt", "0 2 entry fits.bin\n");
  RunResult other = Tool({"make", "-o", "out.exe", "--stub", PatcherStubPath(), "--layout", "4",
                          "--against", data_, "patch.txt"},
                         work_);
  EXPECT_EQ(other.exitStatus, 2);
  EXPECT_EQ(other.output, ToolText("linkpatch-tool: " + ToolArgument(data_) +
                                   ": its entry counts (541 / 14691 / 443 / 25039) are those of "
                                   "layout 1, not layout 4; make the patch with --layout 1\n"));
  EXPECT_FALSE(fs::exists(work_ + "/out.exe"));
}

// The section as show prints it: before is what the folder holds, after what the patch writes
// (for a compressed motion entry, the block of the decoded entry).
TEST_F(VerifiedPatchTest, ShowPrintsTheBeforeAndAfterHashes) {
  Bytes text = TextBytes(70, 256), block = PatternBytes(8, kMotionBlockSize);
  ASSERT_EQ(
      Make("p.exe", "3 7 entry t.bin\n1 10 motion m.bin\n", {{"t.bin", text}, {"m.bin", block}})
          .exitStatus,
      0);
  Bytes decoded = MakeMotionContainer(4, 10);
  Bytes original(decoded.begin() + 32, decoded.begin() + 32 + kMotionBlockSize);
  auto hex = [](const Bytes& bytes) { return HashHex(HashBytes(bytes.data(), bytes.size())); };
  RunResult show = Tool({"show", "p.exe"}, work_);
  EXPECT_EQ(show.exitStatus, 0);
  std::string expected =
      "check section: table and payload hashes, before and after hashes, all verified\n"
      "   #  payload hash                      before                            after\n"
      "   0  " +
      hex(text) + "  " + hex(Stored(3, 7)) + "  " + hex(text) + "\n" + "   1  " + hex(block) +
      "  " + hex(original) + "  " + hex(block) + "\n";
  EXPECT_EQ(show.output.substr(show.output.find("check section")), ToolText(expected));

  Make("seed.exe", "3 7 entry t.bin\n", {}, false);
  RunResult plain = Tool({"show", "seed.exe"}, work_);
  EXPECT_NE(plain.output.find(ToolText("check section: table and payload hashes, all verified\n")),
            std::string::npos);
}

// An undo made where the patch is already applied would hold the patch's own bytes as the
// "original" ones: refused, no file written.
TEST_F(VerifiedPatchTest, UndoIsRefusedWhereThePatchIsApplied) {
  Bytes text = TextBytes(70, 256);
  for (bool against : {true, false}) {
    SCOPED_TRACE(against ? "made against the folder" : "made without before and after");
    RemoveFolder(data_);
    fs::create_directory(data_);
    sample_.Write(data_);
    ASSERT_EQ(Make("p.exe", "3 7 entry t.bin\n", {{"t.bin", text}}, against).exitStatus, 0);
    ASSERT_EQ(Tool({"undo", "p.exe", data_, "-o", "before.exe"}, work_).exitStatus, 0);
    RunResult applied = RunPatcher(work_ + "/p.exe", data_);
    ASSERT_NE(applied.output.find("Success!"), std::string::npos) << applied.output;
    RunResult undo = Tool({"undo", "p.exe", data_, "-o", "undo.exe"}, work_);
    EXPECT_EQ(undo.exitStatus, 2);
    EXPECT_EQ(undo.output, ToolText("linkpatch-tool: " + ToolArgument(data_) +
                                    ": the patch is already applied here; make its undo from the "
                                    "folder before applying it\n"));
    EXPECT_FALSE(fs::exists(work_ + "/undo.exe"));
    RunResult show = Tool({"show", "before.exe"}, work_);
    EXPECT_NE(show.output.find("before and after hashes, all verified"), std::string::npos);
  }
}

// A whole entry, a compressed motion entry (expanded by the first run) and a plain one.
const char kThreeRecords[] = "3 7 entry t.bin\n1 10 motion m.bin\n0 3 motion a.bin\n";
const char kThreeLines[] =
    "Processing patch LINKDATA3-7: %s\n"
    "Processing patch LINKDATA1-10: %s\n"
    "Processing patch LINKDATA0-3: %s\n"
    "Success!\nPress Any Key...";

std::string ThreeLines(const char* outcome) {
  char text[512];
  snprintf(text, sizeof text, kThreeLines, outcome, outcome, outcome);
  return ConsoleText(text);
}

TEST_F(VerifiedPatchTest, ApplyApplyAgainUndoUndoAgain) {
  ASSERT_EQ(Make("p.exe", kThreeRecords,
                 {{"t.bin", TextBytes(70, 256)},
                  {"m.bin", PatternBytes(8, kMotionBlockSize)},
                  {"a.bin", PatternBytes(9, kMotionBlockSize)}})
                .exitStatus,
            0);
  ASSERT_EQ(Tool({"undo", "p.exe", data_, "-o", "undo.exe"}, work_).exitStatus, 0);
  const std::vector<std::vector<Bytes>> original = EntryContents(data_);

  RunResult apply = RunPatcher(work_ + "/p.exe", data_);
  EXPECT_EQ(apply.output, ThreeLines("Done"));
  EXPECT_EQ(apply.exitStatus, 0);
  const std::vector<Bytes> applied = Folder();
  RunResult again = RunPatcher(work_ + "/p.exe", data_);
  std::string applied3 = ThreeLines("Already applied");
  EXPECT_EQ(again.output,
            applied3.insert(applied3.rfind(ConsoleText("Press Any Key...")),
                            ConsoleText("This patch is installed here: run it with --uninstall "
                                        "to remove it.\n")));
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_EQ(Folder(), applied);

  RunResult undo = RunPatcher(work_ + "/undo.exe", data_);
  EXPECT_EQ(RecordLines(undo.output),
            (std::vector<std::string>{"Processing patch LINKDATA0-3: Done",
                                      "Processing patch LINKDATA1-10: Done",
                                      "Processing patch LINKDATA3-7: Done"}));
  EXPECT_EQ(undo.exitStatus, 0);
  EXPECT_EQ(EntryContents(data_), original);
  const std::vector<Bytes> undone = Folder();
  RunResult undoAgain = RunPatcher(work_ + "/undo.exe", data_);
  EXPECT_EQ(RecordLines(undoAgain.output),
            (std::vector<std::string>{"Processing patch LINKDATA0-3: Already applied",
                                      "Processing patch LINKDATA1-10: Already applied",
                                      "Processing patch LINKDATA3-7: Already applied"}));
  EXPECT_EQ(undoAgain.exitStatus, 0);
  EXPECT_EQ(Folder(), undone);

  // The undone folder holds the patch's before bytes again (entry 1/10 stays expanded).
  RunResult check = Tool({"check", "p.exe", data_}, work_);
  EXPECT_EQ(check.output, ToolText("Processing patch LINKDATA3-7: Done\n"
                                   "Processing patch LINKDATA1-10: Done\n"
                                   "Processing patch LINKDATA0-3: Done\n"
                                   "Success!\n"));
  EXPECT_EQ(check.exitStatus, 0);
}

// Records of one patch that change the same bytes: each one's before is what the records ahead
// of it leave, its after what the whole patch leaves, so a second run finds them all applied.
TEST_F(VerifiedPatchTest, RecordsSharingAnEntryAreAllAppliedOnTheSecondRun) {
  ASSERT_EQ(
      Make("p.exe", "3 7 entry t.bin\n1 10 motion m.bin\n3 7 entry u.bin\n1 10 motion n.bin\n",
           {{"t.bin", TextBytes(70, 256)},
            {"u.bin", TextBytes(71, 256)},
            {"m.bin", PatternBytes(8, kMotionBlockSize)},
            {"n.bin", PatternBytes(9, kMotionBlockSize)}})
          .exitStatus,
      0);
  const char* const entries[] = {"3-7", "1-10", "3-7", "1-10"};
  for (const char* outcome : {"Done", "Already applied"}) {
    SCOPED_TRACE(outcome);
    RunResult run = RunPatcher(work_ + "/p.exe", data_);
    std::vector<std::string> expected;
    for (const char* entry : entries)
      expected.push_back(std::string("Processing patch LINKDATA") + entry + ": " + outcome);
    EXPECT_EQ(RecordLines(run.output), expected);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(EntryContents(data_)[3][7], TextBytes(71, 256));
  }
}

// A second patch made for the same folder as the first, changing an entry the first changed:
// refused as a whole, with only its blocking records printed, and nothing written, not even
// the expansion its other motion record needs.
TEST_F(VerifiedPatchTest, SecondPatchOnTheSameEntryChangesNothing) {
  ASSERT_EQ(Make("first.exe", "3 7 entry t.bin\n", {{"t.bin", TextBytes(70, 256)}}).exitStatus, 0);
  ASSERT_EQ(Make("second.exe", "0 2 entry b.bin\n3 7 entry u.bin\n1 10 motion m.bin\n",
                 {{"b.bin", PatternBytes(2, static_cast<uint32_t>(Stored(0, 2).size()))},
                  {"u.bin", TextBytes(71, 256)},
                  {"m.bin", PatternBytes(8, kMotionBlockSize)}})
                .exitStatus,
            0);
  ASSERT_EQ(RunPatcher(work_ + "/first.exe", data_).exitStatus, 0);
  const std::vector<Bytes> before = Folder();
  RunResult second = RunPatcher(work_ + "/second.exe", data_);
  // The blocking record names the installed patch whose receipt shows it changed the entry, and
  // the bytes under it are those the second was made for.
  const std::string named =
      "Processing patch LINKDATA3-7: Changed since the patch was made\n"
      "\tLINKDATA3 entry 7 holds the change of first.exe, installed WHEN: run this patch with "
      "--over to install it on top, or remove that one first (linkpatch-tool uninstall)\n"
      "Nothing was changed: these files are not the ones this patch was made for.\n";
  auto withoutTime = [](const std::string& text) {
    return std::regex_replace(text, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d UTC"), "WHEN");
  };
  EXPECT_EQ(withoutTime(second.output), ConsoleText(named + "Press Any Key..."));
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_EQ(Folder(), before);

  RunResult check = Tool({"check", "second.exe", data_}, work_);
  EXPECT_EQ(withoutTime(check.output), ToolText(named));
  EXPECT_EQ(check.exitStatus, 1);
}

// A record the patcher would refuse on this folder blocks the run too, with the patcher's own
// reason: here the entry has another size than in the folder the patch was made for.
TEST_F(VerifiedPatchTest, RecordTheRunWouldRefuseBlocksIt) {
  ASSERT_EQ(Make("p.exe", "0 1 entry a.bin\n1 10 motion m.bin\n",
                 {{"a.bin", PatternBytes(1, static_cast<uint32_t>(Stored(0, 1).size()))},
                  {"m.bin", PatternBytes(8, kMotionBlockSize)}})
                .exitStatus,
            0);
  DataFolder other = sample_;
  other.archives[0][1] = PlainEntry(PatternBytes(5, 12));
  other.Write(data_);
  const std::vector<Bytes> before = Folder();
  RunResult run = RunPatcher(work_ + "/p.exe", data_);
  EXPECT_EQ(run.output,
            ConsoleText("Processing patch LINKDATA0-1: Unmatch data length\n"
                        "Nothing was changed: these files are not the ones this patch was made "
                        "for.\nPress Any Key..."));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(Folder(), before);
}

}  // namespace

// Two conflicting patches started at the same moment: the folder is held from the plan to the
// last write, so exactly one of them writes, and the other, planning after it (or refused while
// it holds the folder), changes nothing. The folder is then exactly the winner's alone.
TEST_F(VerifiedPatchTest, TwoConflictingPatchesStartedTogetherLeaveOneOfThem) {
  ASSERT_EQ(Make("a.exe", "3 7 entry t.bin\n1 10 motion m.bin\n",
                 {{"t.bin", TextBytes(70, 256)}, {"m.bin", PatternBytes(8, kMotionBlockSize)}})
                .exitStatus,
            0);
  ASSERT_EQ(Make("b.exe", "3 7 entry u.bin\n", {{"u.bin", TextBytes(71, 256)}}).exitStatus, 0);
  const std::vector<Bytes> original = Folder();
  auto restore = [&] {
    for (size_t i = 0; i < original.size(); ++i)
      WriteFileBytes(data_ + "/" + kFiles[i], original[i]);
  };
  std::vector<Bytes> alone[2];
  for (int p = 0; p < 2; ++p) {
    restore();
    ASSERT_EQ(RunPatcher(work_ + (p ? "/b.exe" : "/a.exe"), data_).exitStatus, 0);
    alone[p] = Folder();
  }
  for (int attempt = 0; attempt < 6; ++attempt) {
    SCOPED_TRACE(testing::Message() << "attempt " << attempt);
    restore();
    BackgroundProgram a(work_ + "/a.exe", {}, data_);
    BackgroundProgram b(work_ + "/b.exe", {}, data_);
    a.Write("\n");
    b.Write("\n");
    RunResult ra = a.Finish(), rb = b.Finish();
    ASSERT_TRUE((ra.exitStatus == 0) != (rb.exitStatus == 0)) << ra.output << "\n" << rb.output;
    const RunResult& loser = ra.exitStatus == 0 ? rb : ra;
    EXPECT_EQ(loser.exitStatus, 1) << loser.output;
    EXPECT_EQ(loser.output.find("Success!"), std::string::npos) << loser.output;
    EXPECT_EQ(Folder(), alone[ra.exitStatus == 0 ? 0 : 1]);
  }
}
