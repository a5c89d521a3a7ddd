// End-to-end: diff, and extract --motion, on generated data folders with the real entry counts;
// the patch diff makes is proven by the built patcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "archive/motion_locator.h"
#include "authoring/sample_folder.h"
#include "tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;

ChunkedOptions Chunks(uint32_t chunkSize) {
  ChunkedOptions options;
  options.chunkSize = chunkSize;
  return options;
}

// `content` stored as `stored` was, or the other way when `restore` is set.
FolderEntry Stored(const Bytes& content, bool compressed, std::mt19937& random) {
  if (!compressed) return PlainEntry(content);
  return ChunkedEntry(content, Chunks(random() % 2 ? 0x4000 : 0x8000));
}

Bytes WithBlock(Bytes entry, const Bytes& block) {
  uint32_t start = 0;
  EXPECT_TRUE(FindMotionBlock(entry.data(), static_cast<uint32_t>(entry.size()), &start));
  std::copy(block.begin(), block.end(), entry.begin() + start);
  return entry;
}

// A generated folder with motion and compressed entries at random places, and an edited copy
// (each changed entry stored either way in EDITED): whole entries, motion blocks, single bytes
// and scattered runs changed, in plain and compressed entries, inside and outside motion blocks;
// sizes changed; entries re-stored with the same content; and, when asked, changes no record can
// make (a first entry of an archive that changes size, or changes while compressed).
struct Scenario {
  DataFolder original, edited;
  std::set<std::string> inexpressible;  // "LINKDATA1 entry 10"
};

class ScenarioBuilder {
 public:
  ScenarioBuilder(uint32_t seed, LayoutType layout) : random_(seed) {
    scenario_.original = DataFolder::Generate(layout, seed);
  }

  // A fresh entry of the folder, not the first of its archive.
  std::pair<uint32_t, uint32_t> Pick() {
    for (;;) {
      uint32_t a = random_() % kArchiveCount;
      uint32_t n = random_() % static_cast<uint32_t>(scenario_.original.archives[a].size());
      if (n != 0 && used_.insert({a, n}).second) return {a, n};
    }
  }
  // The first entry of a fresh archive.
  std::pair<uint32_t, uint32_t> PickFirst() {
    for (;;) {
      uint32_t a = random_() % kArchiveCount;
      if (used_.insert({a, 0}).second) return {a, 0};
    }
  }
  // Puts `content` (stored compressed or not) at a fresh entry of ORIGINAL.
  std::pair<uint32_t, uint32_t> Place(const Bytes& content, bool compressed, bool first = false) {
    auto at = first ? PickFirst() : Pick();
    scenario_.original.archives[at.first][at.second] = Stored(content, compressed, random_);
    contents_[at] = content;
    return at;
  }
  // EDITED's entry at `at` holds `content`, stored either way.
  void Edit(std::pair<uint32_t, uint32_t> at, const Bytes& content, bool inexpressible = false) {
    edits_[at] = Stored(content, random_() % 2, random_);
    if (inexpressible)
      scenario_.inexpressible.insert("LINKDATA" + std::to_string(at.first) + " entry " +
                                     std::to_string(at.second));
  }
  Bytes ContentAt(std::pair<uint32_t, uint32_t> at) {
    if (contents_.count(at)) return contents_[at];
    return scenario_.original.archives[at.first][at.second].stored;
  }
  uint32_t Next() { return random_(); }

  Scenario Finish() {
    scenario_.edited = scenario_.original;
    for (auto& [at, entry] : edits_) scenario_.edited.archives[at.first][at.second] = entry;
    return scenario_;
  }

 private:
  std::mt19937 random_;
  Scenario scenario_;
  std::set<std::pair<uint32_t, uint32_t>> used_;
  std::map<std::pair<uint32_t, uint32_t>, Bytes> contents_;
  std::map<std::pair<uint32_t, uint32_t>, FolderEntry> edits_;
};

// `content` with `runs` runs of 1 to 8 changed bytes at random places.
Bytes Scattered(Bytes content, int runs, ScenarioBuilder& b) {
  for (int r = 0; r < runs; ++r) {
    size_t at = b.Next() % content.size(), length = 1 + b.Next() % 8;
    for (size_t i = at; i < content.size() && i < at + length; ++i) content[i] ^= 1 + i % 255;
  }
  return content;
}

Scenario MakeScenario(uint32_t seed, LayoutType layout, bool withInexpressible) {
  ScenarioBuilder b(seed, layout);
  for (int i = 0; i < 4; ++i) {
    auto at = b.Pick();  // a whole plain entry
    b.Edit(at, PatternBytes(b.Next(), static_cast<uint32_t>(b.ContentAt(at).size())));
  }
  for (bool compressed : {false, true}) {
    for (int i = 0; i < 3; ++i) {  // a motion block, in a plain and a compressed container
      auto at = b.Place(MakeMotionContainer(3 + b.Next() % 2, b.Next()), compressed);
      b.Edit(at, WithBlock(b.ContentAt(at), PatternBytes(b.Next(), kMotionBlockSize)));
    }
    // Changed outside its block: its last byte, and a few bytes scattered over it.
    auto container = b.Place(MakeMotionContainer(3, b.Next()), compressed);
    Bytes outside = b.ContentAt(container);
    outside.back() ^= 1;
    b.Edit(container, outside);
    auto scattered = b.Place(MakeMotionContainer(4, b.Next()), compressed);
    b.Edit(scattered, Scattered(b.ContentAt(scattered), 1 + b.Next() % 6, b));
    // Text, one byte of it changed, or runs of it, or its size.
    auto text = b.Place(TextBytes(b.Next(), 3000 + b.Next() % 3000), compressed);
    Bytes oneByte = b.ContentAt(text);
    oneByte[b.Next() % oneByte.size()] ^= 0x80;
    b.Edit(text, oneByte);
    auto runs = b.Place(TextBytes(b.Next(), 3000 + b.Next() % 3000), compressed);
    b.Edit(runs, Scattered(b.ContentAt(runs), 2 + b.Next() % 20, b));
    auto grows = b.Place(TextBytes(b.Next(), 2000 + b.Next() % 2000), compressed);
    Bytes longer = b.ContentAt(grows);
    longer.resize(longer.size() + 1 + b.Next() % 5000, 'x');
    b.Edit(grows, longer);
    auto shrinks = b.Place(TextBytes(b.Next(), 2000 + b.Next() % 2000), compressed);
    Bytes shorter = b.ContentAt(shrinks);
    shorter.resize(1 + b.Next() % (shorter.size() - 1));
    b.Edit(shrinks, shorter);
  }
  // A plain first entry of an archive keeps its place: its bytes can change.
  auto first = b.Place(TextBytes(b.Next(), 500), false, true);
  b.Edit(first, Scattered(b.ContentAt(first), 3, b));
  for (int i = 0; i < 3; ++i) {  // re-stored with the same content: no change
    auto at = b.Place(TextBytes(b.Next(), 4096 + b.Next() % 4096), b.Next() % 2);
    b.Edit(at, b.ContentAt(at));
  }
  if (withInexpressible) {
    auto grown = b.PickFirst();
    Bytes longer = b.ContentAt(grown);
    longer.push_back(7);
    b.Edit(grown, longer, true);
    auto compressed = b.Place(TextBytes(b.Next(), 4096), true, true);
    b.Edit(compressed, Scattered(b.ContentAt(compressed), 1, b), true);
  }
  return b.Finish();
}

// The number of records diff says it wrote, one "LINKDATA1 entry 10: ..." line each.
size_t RecordsWritten(const std::string& output) {
  size_t count = 0;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) count += line.rfind("LINKDATA", 0) == 0;
  return count;
}

// The entries a refusal of diff lists, "LINKDATA1 entry 10" each.
std::set<std::string> ListedEntries(const std::string& output) {
  std::set<std::string> listed;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const std::string prefix = "linkpatch-tool: LINKDATA";
    if (line.rfind(prefix, 0) == 0) listed.insert(line.substr(16, line.find(':', 16) - 16));
  }
  return listed;
}

class DiffTest : public ::testing::Test {
 protected:
  void SetUp() override { work_ = MakeTempFolder("diff"); }
  void TearDown() override { RemoveFolder(work_); }
  void WriteFolders(const Scenario& scenario) {
    RemoveFolder(Path("original"));
    RemoveFolder(Path("edited"));
    fs::create_directory(Path("original"));
    fs::create_directory(Path("edited"));
    scenario.original.Write(Path("original"));
    scenario.edited.Write(Path("edited"));
    // Bytes no record references count for nothing.
    std::ofstream(Path("edited/LINKDATA2.BIN"), std::ios::app) << "unreferenced";
  }
  RunResult Diff(std::vector<std::string> extra = {}) {
    std::vector<std::string> words = {"diff",  "original", "edited",         "-o",
                                      "p.exe", "--stub",   PatcherStubPath()};
    words.insert(words.end(), extra.begin(), extra.end());
    return RunTool(words, work_);
  }
  std::string Path(const std::string& name) const { return work_ + "/" + name; }

  std::string work_;
};

TEST_F(DiffTest, AppliedPatchGivesEveryEntryEditedsContent) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    LayoutType layout = seed % 3 == 0 ? 4 : seed % 3 == 1 ? 1 : 2;
    bool inexpressible = seed % 2 == 0;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", layout " + std::to_string(layout));
    Scenario scenario = MakeScenario(seed, layout, inexpressible);
    WriteFolders(scenario);
    RunResult diff = Diff();
    if (inexpressible) {
      EXPECT_EQ(diff.exitStatus, 2) << diff.output;
      EXPECT_EQ(ListedEntries(diff.output), scenario.inexpressible) << diff.output;
      EXPECT_FALSE(fs::exists(Path("p.exe")));
      continue;
    }
    ASSERT_EQ(diff.exitStatus, 0) << diff.output;
    size_t records = RecordsWritten(diff.output);
    EXPECT_GE(records, 20u) << diff.output;
    // Entries that changed size, or changed in many places, take deltas.
    EXPECT_NE(diff.output.find(": delta, "), std::string::npos) << diff.output;
    RunResult run = RunPatcher(Path("p.exe"), Path("original"));
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), records + 1) << run.output;
    EXPECT_EQ(run.output.find("\t"), std::string::npos) << run.output;
    EXPECT_TRUE(EntryContents(Path("original")) == EntryContents(Path("edited")));
    // The patch was made against ORIGINAL: on the folder it made, it knows every record is there.
    RunResult again = RunPatcher(Path("p.exe"), Path("original"));
    size_t applied = 0;
    for (size_t at = again.output.find(": Already applied"); at != std::string::npos;
         at = again.output.find(": Already applied", at + 1))
      ++applied;
    EXPECT_EQ(applied, records) << again.output;
    // The records, "Success!" and how to remove the patch it finds installed.
    EXPECT_EQ(std::count(again.output.begin(), again.output.end(), '\n'), records + 2)
        << again.output;
    EXPECT_TRUE(EntryContents(Path("original")) == EntryContents(Path("edited")));
    fs::remove(Path("p.exe"));
  }
}

}  // namespace

namespace {

// A small edit costs a small patch: 4 changed bytes in a 4 MiB entry, plain or compressed, make
// a patch block of less than a KiB (a whole-entry record made one of 4 MiB), and the patcher
// gives the entry EDITED's content.
TEST_F(DiffTest, AFourByteEditOfALargeEntryMakesAPatchOfUnderAKib) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    Bytes content = TextBytes(4, 4u << 20);
    Scenario scenario;
    scenario.original = DataFolder::Generate(1);
    scenario.original.archives[2][9] =
        compressed ? ChunkedEntry(content, Chunks(0x8000)) : PlainEntry(content);
    scenario.edited = scenario.original;
    for (size_t i = 0; i < 4; ++i) content[(1u << 21) + i] ^= 0x20;
    scenario.edited.archives[2][9] = PlainEntry(content);
    WriteFolders(scenario);
    fs::remove(Path("p.exe"));
    RunResult diff = Diff();
    ASSERT_EQ(diff.exitStatus, 0) << diff.output;
    EXPECT_NE(diff.output.find("LINKDATA2 entry 9: 4 bytes at 2097152"), std::string::npos)
        << diff.output;
    uint64_t block = fs::file_size(Path("p.exe")) - fs::file_size(PatcherStubPath());
    EXPECT_LT(block, 1024u);
    RunResult run = RunPatcher(Path("p.exe"), Path("original"));
    EXPECT_EQ(run.output.find("\t"), std::string::npos) << run.output;
    EXPECT_TRUE(EntryContents(Path("original")) == EntryContents(Path("edited")));
  }
}

TEST_F(DiffTest, RefusesFoldersOfDifferentOrUnknownCountsAndSaysWhenNothingDiffers) {
  fs::create_directory(Path("original"));
  fs::create_directory(Path("edited"));
  DataFolder::Generate(1).Write(Path("original"));
  DataFolder::Generate(4).Write(Path("edited"));
  RunResult layouts = Diff();
  EXPECT_EQ(layouts.exitStatus, 2);
  EXPECT_EQ(layouts.output,
            ToolText("linkpatch-tool: edited: ORIGINAL has 541 / 14691 / 443 / 25039 entries and "
                     "EDITED 540 / 14396 / 749 / 25029; both must have the entry counts of one "
                     "layout (1, 2 or 4)\n"));
  DataFolder odd = DataFolder::Generate(1);
  odd.archives[0].push_back(PlainEntry(Bytes(8, 1)));
  odd.Write(Path("original"));
  odd.Write(Path("edited"));
  RunResult unknown = Diff();
  EXPECT_EQ(unknown.exitStatus, 2);
  EXPECT_NE(unknown.output.find("ORIGINAL has 542 / 14691 / 443 / 25039 entries"),
            std::string::npos);
  RunResult missing =
      RunTool({"diff", "nothere", "edited", "-o", "p.exe", "--stub", PatcherStubPath()}, work_);
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_NE(missing.output.find("nothere/LINKDATA0.BIN: cannot open it"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("p.exe")));

  DataFolder same = DataFolder::Generate(2);
  same.Write(Path("original"));
  same.archives[1][7] = ChunkedEntry(same.archives[1][7].stored);  // re-stored only
  same.Write(Path("edited"));
  RunResult none = Diff();
  EXPECT_EQ(none.exitStatus, 0);
  EXPECT_EQ(none.output, ToolText("no differences in content; no patch written\n"));
  EXPECT_FALSE(fs::exists(Path("p.exe")));
}

// A motion block of a compressed entry that starts its archive's section: expanding that entry
// moved the offset 0 that marks the section's start, so the index lost LINKDATA1's section and a
// second run found "Invalid LINKDATA0.BIN". diff, make --against and verify each say why no patch
// can change it; the patcher refuses the record and leaves the folder as it was.
TEST_F(DiffTest, ASectionsCompressedFirstEntryIsRefusedWithItsReason) {
  const std::string why =
      "the entry is compressed and its archive's first entry, which is never expanded: its "
      "offset 0 marks where the archive's section of LINKDATA.idx starts, and an expansion would "
      "move it";
  Bytes motion = MakeMotionContainer(4, 1), block = PatternBytes(9, kMotionBlockSize);
  Scenario scenario;
  scenario.original = DataFolder::Generate(1);
  scenario.original.archives[1][0] = ChunkedEntry(motion);
  scenario.edited = scenario.original;
  scenario.edited.archives[1][0] = ChunkedEntry(WithBlock(motion, block));
  WriteFolders(scenario);
  RunResult diff = Diff();
  EXPECT_EQ(diff.exitStatus, 2);  // nothing written: the folder cannot express it
  EXPECT_EQ(diff.output, ToolText("linkpatch-tool: LINKDATA1 entry 0: only its motion block "
                                  "changed, but in ORIGINAL " +
                                  why +
                                  "\nlinkpatch-tool: edited: 1 entries cannot be changed by a "
                                  "patch; nothing was written\n"));
  EXPECT_FALSE(fs::exists(Path("p.exe")));

  WriteFileBytes(Path("block.bin"), block);
  std::ofstream(Path("patch.txt")) << "1 0 motion block.bin\n";
  RunResult against = RunTool(
      {"make", "-o", "p.exe", "--stub", PatcherStubPath(), "--against", "original", "patch.txt"},
      work_);
  EXPECT_EQ(against.exitStatus, 2);
  EXPECT_EQ(against.output, ToolText("linkpatch-tool: patch.txt:1: the patcher would refuse it on "
                                     "original (\"Can't expand motion data\"): " +
                                     why + "\n"));
  EXPECT_FALSE(fs::exists(Path("p.exe")));

  ASSERT_EQ(
      RunTool({"make", "-o", "p.exe", "--stub", PatcherStubPath(), "patch.txt"}, work_).exitStatus,
      0);
  RunResult verify = RunTool({"verify", "original", "p.exe"}, work_);
  EXPECT_EQ(verify.exitStatus, 1);
  EXPECT_NE(verify.output.find(ToolText("p.exe: changed since the patch was made: the patcher "
                                        "would refuse record 0 (LINKDATA1 entry 0); for LINKDATA1 "
                                        "entry 0, " +
                                        why + "\n")),
            std::string::npos)
      << verify.output;
  Bytes index = ReadFileBytes(Path("original/LINKDATA.idx"));
  Bytes archive = ReadFileBytes(Path("original/LINKDATA1.BIN"));
  RunResult run = RunPatcher(Path("p.exe"), Path("original"));
  EXPECT_EQ(run.output, ConsoleText("Processing patch LINKDATA1-0: \tCan't expand motion data\n"
                                    "Success!\nPress Any Key..."));
  EXPECT_EQ(ReadFileBytes(Path("original/LINKDATA.idx")), index);
  EXPECT_EQ(ReadFileBytes(Path("original/LINKDATA1.BIN")), archive);
}

// The patch is drafted in a scratch file in the temporary folder: where there is none, diff says
// which folder it needed and writes nothing.
TEST_F(DiffTest, WithoutATemporaryFolderNothingIsWritten) {
  if (ToolIsWindowsProgram())
    GTEST_SKIP() << "the temporary folder is set through TMPDIR, which only the Linux tool reads";
  WriteFolders(MakeScenario(1, 1, false));
  RunResult run =
      RunNativeProgram("/bin/sh",
                       {"-c", "TMPDIR=none exec \"$0\" \"$@\" 2>&1", ToolPath(), "diff", "original",
                        "edited", "-o", "p.exe", "--stub", PatcherStubPath()},
                       work_);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.output.find(
                "linkpatch-tool: Open failed on scratch file in none: No such file or directory\n"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(Path("p.exe")));
  for (const auto& file : fs::directory_iterator(work_))
    EXPECT_EQ(file.path().filename().string().find(".partial-"), std::string::npos) << file.path();
}

// The manifest diff writes is the folder's own numbering, and make turns it into the same patch.
TEST_F(DiffTest, ManifestOutIsWhatMakeTurnsIntoTheSamePatch) {
  DataFolder original = MakeSampleFolder(4), edited = original;
  Bytes motion = MakeMotionContainer(4, 10);
  edited.archives[1][10] = PlainEntry(WithBlock(motion, PatternBytes(4, kMotionBlockSize)));
  edited.archives[2][400] = PlainEntry(PatternBytes(5, 8 + 400 % 40));
  fs::create_directory(Path("original"));
  fs::create_directory(Path("edited"));
  fs::create_directory(Path("m"));
  original.Write(Path("original"));
  edited.Write(Path("edited"));
  RunResult diff = Diff({"--manifest-out", "m/patch.txt"});
  ASSERT_EQ(diff.exitStatus, 0) << diff.output;
  EXPECT_EQ(diff.output,
            ToolText("linkpatch-tool: original: layout 4, from the folder's entry counts (540 / "
                     "14396 / 749 / 25029)\n" +
                     ExeNameWarning("p.exe", PatcherStubPath()) +
                     "LINKDATA1 entry 10: motion block\nLINKDATA2 entry 400: whole "
                     "entry\np.exe: 2 records, layout 4\n"));
  // The manifest is a file, not the console: "\n" line ends from either build; its command
  // names the stub as the tool was given it.
  std::string command = "linkpatch-tool make -o p.exe --stub " + ToolArgument(PatcherStubPath()) +
                        " --layout 4 --against original m/patch.txt";
  Bytes manifest = ReadFileBytes(Path("m/patch.txt"));
  EXPECT_EQ(std::string(manifest.begin(), manifest.end()),
            "# " + command + "\n1 10 motion LINKDATA1-10.bin\n2 400 entry LINKDATA2-400.bin\n");
  EXPECT_EQ(ReadFileBytes(Path("m/LINKDATA2-400.bin")), PatternBytes(5, 8));

  RunResult make = RunTool({"make", "-o", "made.exe", "--stub", PatcherStubPath(), "--layout", "4",
                            "--against", "original", "m/patch.txt"},
                           work_);
  ASSERT_EQ(make.exitStatus, 0) << make.output;
  EXPECT_EQ(ReadFileBytes(Path("made.exe")), ReadFileBytes(Path("p.exe")));
  RunResult run = RunPatcher(Path("p.exe"), Path("original"));
  EXPECT_EQ(run.output, ConsoleText("Processing patch LINKDATA1-10: Done\n"
                                    "Processing patch LINKDATA2-400: Done\n"
                                    "Success!\nPress Any Key..."));
  EXPECT_TRUE(EntryContents(Path("original")) == EntryContents(Path("edited")));
}

TEST_F(DiffTest, ExtractMotionWritesTheBlockOrSaysThereIsNone) {
  RunResult sample = RunTool({"sample", "data"}, work_);
  ASSERT_EQ(sample.exitStatus, 0) << sample.output;
  Bytes plain = MakeMotionContainer(3, 3), compressed = MakeMotionContainer(4, 10);
  struct Case {
    const char* archive;
    const char* entry;
    Bytes block;
  } cases[] = {
      {"0", "3", Bytes(plain.begin() + 16, plain.begin() + 16 + kMotionBlockSize)},
      {"1", "10", Bytes(compressed.begin() + 32, compressed.begin() + 32 + kMotionBlockSize)},
  };
  for (const Case& c : cases) {
    RunResult run =
        RunTool({"extract", "data", c.archive, c.entry, "--motion", "-o", "m.bin"}, work_);
    EXPECT_EQ(run.output, ToolText("m.bin: 33792 (0x8400) bytes\n"));
    EXPECT_EQ(ReadFileBytes(Path("m.bin")), c.block);
  }
  RunResult none = RunTool({"extract", "data", "3", "7", "--motion", "-o", "x.bin"}, work_);
  EXPECT_EQ(none.exitStatus, 2);
  EXPECT_NE(none.output.find("data/LINKDATA3.BIN: LINKDATA3 entry 7 holds no motion block"),
            std::string::npos)
      << none.output;
  EXPECT_FALSE(fs::exists(Path("x.bin")));
}

// A manifest for --layout 4 names entries as list prints them for a layout-4 folder.
TEST_F(DiffTest, MakeTakesTheNumbersOfTheLayoutsFolder) {
  ASSERT_EQ(RunTool({"sample", "data", "--layout", "4"}, work_).exitStatus, 0);
  WriteFileBytes(Path("t.bin"), TextBytes(1, 256));
  std::ofstream(Path("patch.txt")) << "3 7 entry t.bin\n";
  std::ofstream(Path("beyond.txt")) << "2 749 entry t.bin\n";
  auto make = [&](const std::string& out, const std::string& manifest) {
    return RunTool({"make", "--stub", PatcherStubPath(), "--layout", "4", "-o", out, manifest},
                   work_);
  };
  RunResult beyond = make("b.exe", "beyond.txt");
  EXPECT_EQ(beyond.exitStatus, 2);
  EXPECT_EQ(beyond.output,
            ToolText("linkpatch-tool: beyond.txt:1: entry 749 is beyond the 749 entries of "
                     "LINKDATA2.BIN in layout 4\n"));
  ASSERT_EQ(make("p.exe", "patch.txt").exitStatus, 0);
  RunResult run = RunPatcher(Path("p.exe"), Path("data"));
  EXPECT_EQ(run.output,
            ConsoleText("Processing patch LINKDATA3-7: Done\nSuccess!\nPress Any Key..."));
  EXPECT_EQ(EntryContents(Path("data"))[3][7], TextBytes(1, 256));
}

}  // namespace
