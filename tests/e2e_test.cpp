// End-to-end: the built patcher, with a patch block appended, run in generated data folders with
// the real entry counts; output, exit status and the bytes of all five files compared exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "archive/archive_file.h"
#include "archive/index_entry.h"
#include "archive/motion_locator.h"
#include "platform/endian.h"
#include "platform/file.h"
#include "platform/utf8.h"
#include "tests/fixtures.h"
#include "tests/patcher_runner.h"

namespace {

const char* const kFiles[] = {"LINKDATA0.BIN", "LINKDATA1.BIN", "LINKDATA2.BIN", "LINKDATA3.BIN",
                              "LINKDATA.idx"};

class PatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempFolder("e2e"); }
  void TearDown() override { RemoveFolder(dir_); }

  void WriteFolder(const DataFolder& folder) {
    folder_ = folder;
    folder_.Write(dir_);
  }

  // Writes the patch executable for `records` into the data folder and runs it there.
  RunResult RunPatch(LayoutType layout, const std::vector<FixtureRecord>& records) {
    return RunBlock(BuildPatchBlock(StubLength(), layout, records));
  }
  RunResult RunBlock(const Bytes& block) {
    WritePatchExecutable(PatcherStubPath(), PatchPath(), block);
    return RunPatcher(PatchPath(), dir_);
  }
  std::string PatchPath() const { return dir_ + "/patch.exe"; }
  static uint64_t StubLength() { return ReadFileBytes(PatcherStubPath()).size(); }

  // The five files as `expected` describes them.
  void ExpectFolder(const DataFolder& expected) {
    for (uint32_t a = 0; a < kArchiveCount; ++a)
      EXPECT_EQ(ReadFileBytes(dir_ + "/" + kFiles[a]), expected.ArchiveBytes(a)) << kFiles[a];
    EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA.idx"), expected.IndexBytes());
  }
  void ExpectUnchanged() { ExpectFolder(folder_); }

  static std::string Console(const std::string& text) { return ConsoleText(text); }

  std::string dir_;
  DataFolder folder_;
};

FixtureRecord Entry(uint32_t archive, uint32_t entry, Bytes payload, uint32_t kind = 0) {
  return FixtureRecord{archive, entry, kind, std::move(payload)};
}

TEST_F(PatcherTest, EmptyTableValidatesAndSucceeds) {
  for (LayoutType layout : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(layout);
    WriteFolder(DataFolder::Generate(layout));
    RunResult run = RunPatch(layout, {});
    EXPECT_EQ(run.output, Console("Success!\nPress Any Key..."));
    EXPECT_EQ(run.exitStatus, 0);
    ExpectUnchanged();
  }
}

TEST_F(PatcherTest, StubWithoutPatchDataSaysSo) {
  WriteFolder(DataFolder::Generate(1));
  WritePatchExecutable(PatcherStubPath(), PatchPath(), {});
  RunResult run = RunPatcher(PatchPath(), dir_);
  EXPECT_EQ(run.output, Console("Can't find patch data\nPress Any Key..."));
  EXPECT_EQ(run.exitStatus, 1);
  ExpectUnchanged();
}

// Damaged trailers and tables: refused before any archive is opened for writing.
TEST_F(PatcherTest, RefusesDamagedPatchBlocks) {
  WriteFolder(DataFolder::Generate(1));
  Bytes good = BuildPatchBlock(StubLength(), 1, {Entry(1, 7, PatternBytes(5, 15))});
  const size_t trailer = good.size() - kTrailerBytes;
  struct Case {
    const char* name;
    size_t position;  // in the block
    uint32_t value;
    const char* output;
  } cases[] = {
      {"lower-case signature", trailer + 16, 0x63746170, "Can't find patch data\n"},
      {"seven letters and another byte", trailer + 20, 0x00544144, "Can't find patch data\n"},
      {"version 0", trailer, 0, "Unsupport patch data version\n"},
      {"version 2", trailer, 2, "Unsupport patch data version\n"},
      {"table past the end", trailer + 8, 0xFFFFFF00, "Invalid patch data"},
      {"huge record count", trailer + 12, 0x10000000, "Invalid patch data"},
      {"archive 4", trailer - kRecordBytes, 4, "Invalid patch data"},
      {"payload past the end", trailer - kRecordBytes + 12, 0xFFFFFFF0, "Invalid patch data"},
      {"payload longer than the file", trailer - kRecordBytes + 16, 0x7FFFFFFF,
       "Invalid patch data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes block = good;
    WriteU32LE(block.data() + c.position, c.value);
    RunResult run = RunBlock(block);
    EXPECT_EQ(run.output.rfind(Console(c.output), 0), 0u) << run.output;
    EXPECT_EQ(run.output.find("Processing"), std::string::npos);
    EXPECT_NE(run.output.find("Press Any Key..."), std::string::npos);
    EXPECT_EQ(run.exitStatus, 1);
    ExpectUnchanged();
  }
}

TEST_F(PatcherTest, RecordsAreAppliedOrRefusedEachOnItsLine) {
  DataFolder folder = DataFolder::Generate(1);
  folder.archives[0][3] = ChunkedEntry(PatternBytes(9, 5000));
  WriteFolder(folder);
  uint32_t size17 = static_cast<uint32_t>(folder.archives[2][17].stored.size());
  std::vector<FixtureRecord> records = {
      Entry(1, 7, PatternBytes(1, static_cast<uint32_t>(folder.archives[1][7].stored.size()))),
      Entry(3, 0, {}),                                        // length 0: silent
      Entry(9, 0, {}),                                        // length 0, bad archive: silent
      Entry(2, 17, PatternBytes(2, size17), 5),               // unknown kind
      Entry(2, 17, PatternBytes(3, size17 + 1)),              // wrong length
      Entry(2, 443, PatternBytes(4, 4)),                      // beyond the section
      Entry(0, 3, PatternBytes(5, 5000)),                     // compressed, whole entry
      Entry(3, 25038, PatternBytes(6, 0x8400), kKindMotion),  // not a motion container
      Entry(2, 17, PatternBytes(7, size17)),
  };
  RunResult run = RunPatch(1, records);
  EXPECT_EQ(run.output, Console("Processing patch LINKDATA1-7: Done\n"
                                "Processing patch LINKDATA2-17: Unsupport data type\n"
                                "Processing patch LINKDATA2-17: Unmatch data length\n"
                                "Processing patch LINKDATA2-443: Unmatch data length\n"
                                "Processing patch LINKDATA0-3: \tCan't expand data\n"
                                "Processing patch LINKDATA3-25038: \tCan't locate motion data\n"
                                "Processing patch LINKDATA2-17: Done\n"
                                "Success!\nPress Any Key..."));
  EXPECT_EQ(run.exitStatus, 3);  // finished, some records skipped
  folder.archives[1][7].stored = records[0].payload;
  folder.archives[2][17].stored = records.back().payload;
  ExpectFolder(folder);
}

// Entry numbers are layout-1 numbers, converted for the patch's layout.
TEST_F(PatcherTest, ConvertsEntryNumbersForTheLayout) {
  struct Case {
    LayoutType layout;
    uint32_t archive, entry, converted;
  } cases[] = {{4, 2, 100, 396}, {4, 1, 0, 1}, {2, 2, 5, 6}, {2, 3, 0, 0}, {3, 2, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << " archive " << c.archive);
    DataFolder folder = DataFolder::Generate(c.layout);
    WriteFolder(folder);
    Bytes payload = PatternBytes(
        c.entry, static_cast<uint32_t>(folder.archives[c.archive][c.converted].stored.size()));
    RunResult run = RunPatch(c.layout, {Entry(c.archive, c.entry, payload)});
    EXPECT_EQ(run.output,
              Console("Processing patch LINKDATA" + std::to_string(c.archive) + "-" +
                      std::to_string(c.converted) + ": Done\nSuccess!\nPress Any Key..."));
    folder.archives[c.archive][c.converted].stored = payload;
    ExpectFolder(folder);
  }
}

TEST_F(PatcherTest, ConversionBelowZeroPrintsNegativeAndIsBeyondTheSection) {
  WriteFolder(DataFolder::Generate(4));
  RunResult run = RunPatch(4, {Entry(3, 5, PatternBytes(1, 16))});
  EXPECT_EQ(run.output, Console("Processing patch LINKDATA3--5: Unmatch data length\n"
                                "Success!\nPress Any Key..."));
  ExpectUnchanged();
}

// The patcher finds itself through a path of at most 259 characters; a longer one is never cut
// short and opened, it is a patch that cannot be opened.
TEST_F(PatcherTest, PatchFileOfLongPathCannotBeOpened) {
  WriteFolder(DataFolder::Generate(1));
  const std::string base = std::filesystem::canonical(dir_).string() + "/";
  const std::string name = "/patch.exe";
  ASSERT_LT(PatcherPathLength(base + name), CFile::kMaxPath - 1)
      << "the temporary folder is too deep";
  for (size_t length : {CFile::kMaxPath - 1, CFile::kMaxPath}) {
    SCOPED_TRACE(length);
    std::string folder = base + std::string(length - PatcherPathLength(base + name), 'd');
    std::filesystem::create_directory(folder);
    ASSERT_EQ(PatcherPathLength(folder + name), length);
    WritePatchExecutable(PatcherStubPath(), folder + name, BuildPatchBlock(StubLength(), 1, {}));
    RunResult run = RunPatcher(folder + name, dir_);
    EXPECT_EQ(run.output,
              Console(length < CFile::kMaxPath ? "Success!\nPress Any Key..."
                                               : "Can't open patch data\nPress Any Key..."));
    ExpectUnchanged();
  }
}

TEST_F(PatcherTest, ArchiveThatCannotBeOpenedStopsTheRun) {
  WriteFolder(DataFolder::Generate(1));
  unlink((dir_ + "/LINKDATA2.BIN").c_str());
  RunResult run = RunPatch(1, {Entry(0, 1, PatternBytes(1, 9))});
  EXPECT_EQ(run.output, Console("Can't open LINKDATA2.BIN\nPress Any Key..."));
  EXPECT_EQ(run.exitStatus, 1);
  for (uint32_t a : {0u, 1u, 3u})
    EXPECT_EQ(ReadFileBytes(dir_ + "/" + kFiles[a]), folder_.ArchiveBytes(a));
}

TEST_F(PatcherTest, WrongEntryCountIsAnotherGameVersion) {
  DataFolder folder = DataFolder::Generate(1);
  folder.archives[1].pop_back();
  WriteFolder(folder);
  RunResult run = RunPatch(1, {Entry(0, 1, PatternBytes(1, 9))});
  EXPECT_EQ(run.output, Console("Invalid LINKDATA1.BIN\nPress Any Key..."));
  EXPECT_EQ(run.exitStatus, 1);
  ExpectUnchanged();
}

// A file that cannot be opened without sharing stops the run before anything is written: a held
// index fails the first archive's open.
struct HeldFileCase {
  const char* file;
  const char* output;
};
const HeldFileCase kHeldFiles[] = {
    {"LINKDATA0.BIN", "Can't open LINKDATA0.BIN\nPress Any Key..."},
    {"LINKDATA2.BIN", "Can't open LINKDATA2.BIN\nPress Any Key..."},
    {"LINKDATA.idx", "Can't open LINKDATA0.BIN\nPress Any Key..."},
};

TEST_F(PatcherTest, FileLockedByAnotherPatcherIsNotTouched) {
  if (PatcherIsWindowsProgram())
    GTEST_SKIP() << "flock() is the POSIX build's lock and does not bind a Windows program; "
                    "FileHeldOpenByAnotherProgramIsNotTouched tests the Windows build";
  for (const HeldFileCase& c : kHeldFiles) {
    SCOPED_TRACE(c.file);
    WriteFolder(DataFolder::Generate(1));
    int fd = open((dir_ + "/" + c.file).c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    RunResult run = RunPatch(1, {Entry(0, 1, PatternBytes(1, 9))});
    close(fd);
    EXPECT_EQ(run.output, Console(c.output));
    ExpectUnchanged();
  }
}

// A run that waits for a FIFO's other end never ends by itself: it is killed after this long,
// far beyond any prompt refusal on a slow machine, and the test says what it waited for.
constexpr int kFifoBoundSeconds = 60;

// Every archive and the index may be a FIFO, a device or a folder: each is refused at once with
// its role's message and nothing is written. When open() waited for a FIFO's writer, the run
// hung for ever, holding LINKDATA0.BIN's lock.
TEST_F(PatcherTest, FilesThatAreNotRegularAreRefusedAtOnce) {
  if (PatcherIsWindowsProgram())
    GTEST_SKIP() << "FIFOs and /dev belong to Linux; the Windows build refuses pipes and devices "
                    "by their file type";
  for (const char* kind : {"fifo", "device", "folder"}) {
    for (const char* file : kFiles) {
      SCOPED_TRACE(testing::Message() << file << " a " << kind);
      RemoveFolder(dir_);
      std::filesystem::create_directory(dir_);
      WriteFolder(DataFolder::Generate(1));
      std::string path = dir_ + "/" + file;
      std::filesystem::remove(path);
      if (!strcmp(kind, "fifo")) {
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      }
      if (!strcmp(kind, "device")) std::filesystem::create_symlink("/dev/null", path);
      if (!strcmp(kind, "folder")) std::filesystem::create_directory(path);
      WritePatchExecutable(PatcherStubPath(), PatchPath(),
                           BuildPatchBlock(StubLength(), 1, {Entry(0, 1, PatternBytes(1, 9))}));
      RunResult run = RunNativeProgram(
          "timeout", {"-s", "KILL", std::to_string(kFifoBoundSeconds), PatchPath()}, dir_, "\n");
      EXPECT_EQ(run.exitStatus, 1)
          << "killed after " << kFifoBoundSeconds << " s when 137: the patcher waited on the file";
      std::string role = strcmp(file, "LINKDATA.idx") ? file : "LINKDATA0.BIN";
      EXPECT_EQ(run.output, "Can't open " + role + "\nPress Any Key...");
      for (uint32_t a = 0; a < kArchiveCount; ++a) {
        if (strcmp(file, kFiles[a]) != 0) {
          EXPECT_EQ(ReadFileBytes(dir_ + "/" + kFiles[a]), folder_.ArchiveBytes(a));
        }
      }
      if (strcmp(file, "LINKDATA.idx") != 0) {
        EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA.idx"), folder_.IndexBytes());
      }
    }
  }
}

// Symbolic links to regular files are what they name: the run goes through them.
TEST_F(PatcherTest, LinksToRegularFilesAreFollowed) {
  std::string real = dir_ + "/real";
  std::filesystem::create_directory(real);
  DataFolder folder = DataFolder::Generate(1);
  folder.archives[1][10] = ChunkedEntry(MakeMotionContainer(4, 10));
  folder.Write(real);
  for (const char* file : kFiles)
    std::filesystem::create_symlink(std::string("real/") + file, dir_ + "/" + file);
  Bytes block = PatternBytes(4, kMotionBlockSize);
  RunResult run = RunPatch(1, {Entry(1, 10, block, kKindMotion)});
  EXPECT_EQ(run.output, Console("Processing patch LINKDATA1-10: Done\nSuccess!\nPress Any Key..."));
  for (const char* file : kFiles) EXPECT_TRUE(std::filesystem::is_symlink(dir_ + "/" + file));
  CZEPHFile_BIN_TQ4 archive;
  ASSERT_TRUE(archive.Open(Utf8ToWide(dir_ + "/LINKDATA1.BIN").c_str(), CFile::kModeRead));
  std::optional<Bytes> entry = archive.ReadEntry(10);
  ASSERT_TRUE(entry);
  EXPECT_EQ(Bytes(entry->begin() + 32, entry->begin() + 32 + kMotionBlockSize), block);
}

// A backup made with hard links (cp -al) shares the archives' and the index's bytes: the patcher
// changed the backup along with the folder. An archive or an index with another name is not
// opened; the archive's line is the one for any archive that cannot be opened.
TEST_F(PatcherTest, FilesWithOtherNamesAreNotPatched) {
  DataFolder folder = DataFolder::Generate(1);
  folder.archives[1][10] = ChunkedEntry(MakeMotionContainer(4, 10));
  Bytes block = PatternBytes(4, kMotionBlockSize);
  const struct {
    const char* file;
    const char* line;
  } cases[] = {{"LINKDATA1.BIN", "Can't open LINKDATA1.BIN\n"},
               {"LINKDATA.idx", "Can't open LINKDATA0.BIN\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    RemoveFolder(dir_);
    dir_ = MakeTempFolder("e2e");
    WriteFolder(folder);
    std::filesystem::create_directory(dir_ + "/backup");
    std::filesystem::create_hard_link(dir_ + "/" + c.file, dir_ + "/backup/" + c.file);
    RunResult run = RunPatch(1, {Entry(1, 10, block, kKindMotion)});
    EXPECT_EQ(run.output, Console(std::string(c.line) + "Press Any Key..."));
    ExpectUnchanged();
    std::filesystem::remove(dir_ + "/backup/" + c.file);
    RunResult alone = RunPatcher(PatchPath(), dir_);
    EXPECT_EQ(alone.output,
              Console("Processing patch LINKDATA1-10: Done\nSuccess!\nPress Any Key..."));
  }
}

// A POSIX folder's name is bytes, not always UTF-8: the patcher finds itself and its archives
// there. When paths went through a lossy conversion, it said "Can't open patch data".
TEST_F(PatcherTest, RunsInAFolderWhoseNameIsNotUtf8) {
  if (PatcherIsWindowsProgram())
    GTEST_SKIP() << "Windows names are UTF-16; bytes that are not UTF-8 are a POSIX name's";
  std::string folder = dir_ + "/\xFF\xFE-data";
  std::filesystem::create_directory(folder);
  DataFolder data = DataFolder::Generate(1);
  data.Write(folder);
  Bytes payload = PatternBytes(1, static_cast<uint32_t>(data.archives[1][7].stored.size()));
  WritePatchExecutable(PatcherStubPath(), folder + "/patch.exe",
                       BuildPatchBlock(StubLength(), 1, {Entry(1, 7, payload)}));
  RunResult run = RunPatcher(folder + "/patch.exe", folder);
  EXPECT_EQ(run.output, "Processing patch LINKDATA1-7: Done\nSuccess!\nPress Any Key...");
  data.archives[1][7].stored = payload;
  EXPECT_EQ(ReadFileBytes(folder + "/LINKDATA1.BIN"), data.ArchiveBytes(1));
}

// Windows itself enforces the sharing: a file that another program holds open, even one that
// lets others read and write it, cannot be opened with no sharing.
TEST_F(PatcherTest, FileHeldOpenByAnotherProgramIsNotTouched) {
  if (!PatcherIsWindowsProgram())
    GTEST_SKIP() << "the holder is a Windows program; FileLockedByAnotherPatcherIsNotTouched "
                    "tests the native build";
  for (const HeldFileCase& c : kHeldFiles) {
    for (const char* mode : {"exclusive", "shared"}) {
      SCOPED_TRACE(testing::Message() << c.file << " held " << mode);
      WriteFolder(DataFolder::Generate(1));
      BackgroundProgram holder(WindowsHelperPath("hold_file"), {mode, c.file}, dir_);
      ASSERT_EQ(holder.ReadLine(), "held\n");
      RunResult run = RunPatch(1, {Entry(0, 1, PatternBytes(1, 9))});
      EXPECT_EQ(holder.Finish().exitStatus, 0);
      EXPECT_EQ(run.output, Console(c.output));
      ExpectUnchanged();
    }
  }
}

// The patcher reads its own file with sharing: another reader does not stop it.
TEST_F(PatcherTest, RunsWhileAnotherProgramReadsThePatch) {
  if (!PatcherIsWindowsProgram())
    GTEST_SKIP() << "the holder is a Windows program; POSIX opens share without asking";
  DataFolder folder = DataFolder::Generate(1);
  WriteFolder(folder);
  Bytes payload = PatternBytes(1, static_cast<uint32_t>(folder.archives[1][7].stored.size()));
  WritePatchExecutable(PatcherStubPath(), PatchPath(),
                       BuildPatchBlock(StubLength(), 1, {Entry(1, 7, payload)}));
  BackgroundProgram holder(WindowsHelperPath("hold_file"), {"shared", "patch.exe"}, dir_);
  ASSERT_EQ(holder.ReadLine(), "held\n");
  RunResult run = RunPatcher(PatchPath(), dir_);
  EXPECT_EQ(holder.Finish().exitStatus, 0);
  EXPECT_EQ(run.output, Console("Processing patch LINKDATA1-7: Done\nSuccess!\nPress Any Key..."));
  folder.archives[1][7].stored = payload;
  ExpectFolder(folder);
}

TEST_F(PatcherTest, EntryBeyond4GiBIsRefusedNotTruncated) {
  DataFolder folder = DataFolder::Generate(1);
  folder.archives[1][5].offsetOverride = (uint64_t{1} << 32) + folder.OffsetOf(1, 5);
  folder.archives[1][6].storedSizeOverride =
      (uint64_t{1} << 32) + folder.archives[1][6].stored.size();
  WriteFolder(folder);
  RunResult run =
      RunPatch(1, {Entry(1, 5, PatternBytes(1, uint32_t(folder.archives[1][5].stored.size()))),
                   Entry(1, 6, PatternBytes(2, uint32_t(folder.archives[1][6].stored.size())))});
  EXPECT_EQ(run.output, Console("Processing patch LINKDATA1-5: \tEntry lies beyond 4 GiB\n"
                                "Processing patch LINKDATA1-6: \tEntry lies beyond 4 GiB\n"
                                "Success!\nPress Any Key..."));
  ExpectUnchanged();
}

// An index record that places its entry past its archive's end: an unhashed patch wrote there,
// growing the archive to reach it (3 GB for a real index). It is refused, whatever its kind.
TEST_F(PatcherTest, EntryOutsideItsArchiveIsRefusedNotGrown) {
  DataFolder folder = DataFolder::Generate(1);
  uint64_t length = folder.ArchiveBytes(1).size();
  folder.archives[1][5].offsetOverride = length + 100000;
  folder.archives[1][6].storedSizeOverride = length - folder.OffsetOf(1, 6) + 1;
  WriteFolder(folder);
  RunResult run =
      RunPatch(1, {Entry(1, 5, PatternBytes(1, uint32_t(folder.archives[1][5].stored.size()))),
                   Entry(1, 6, PatternBytes(2, uint32_t(length - folder.OffsetOf(1, 6) + 1))),
                   Entry(1, 5, PatternBytes(3, kMotionBlockSize), kKindMotion)});
  EXPECT_EQ(run.output, Console("Processing patch LINKDATA1-5: \tEntry lies outside its archive\n"
                                "Processing patch LINKDATA1-6: \tEntry lies outside its archive\n"
                                "Processing patch LINKDATA1-5: \tEntry lies outside its archive\n"
                                "Success!\nPress Any Key..."));
  ExpectUnchanged();
}

// The expected archive after entry n of `archive` was expanded into `decoded` at its end.
void ExpectExpanded(DataFolder* folder, uint32_t archive, uint32_t n, const Bytes& decoded,
                    Bytes* archiveBytes) {
  archiveBytes->resize((archiveBytes->size() + 2047) / 2048 * 2048, 0);
  FolderEntry& entry = folder->archives[archive][n];
  entry.offsetOverride = archiveBytes->size();
  entry.storedSizeOverride = decoded.size();
  entry.size = decoded.size();
  entry.compressed = false;
  archiveBytes->insert(archiveBytes->end(), decoded.begin(), decoded.end());
  archiveBytes->resize((archiveBytes->size() + 2047) / 2048 * 2048, 0);
}

TEST_F(PatcherTest, MotionRecordsExpandLocateAndWrite) {
  DataFolder folder = DataFolder::Generate(1);
  Bytes motion3 = MakeMotionContainer(3, 30), motion4 = MakeMotionContainer(4, 40);
  ChunkedOptions someRaw;
  someRaw.rawChunks = {1};
  folder.archives[1][10] = ChunkedEntry(motion3, someRaw);
  folder.archives[1][11] = ChunkedEntry(motion4);
  folder.archives[3][20] = PlainEntry(motion4);
  folder.archives[1][12] = ChunkedEntry(PatternBytes(3, 3000));  // compressed, not motion
  WriteFolder(folder);
  Bytes block1 = PatternBytes(101, 0x8400), block2 = PatternBytes(102, 0x8400),
        block3 = PatternBytes(103, 0x8400);
  std::vector<FixtureRecord> records = {
      Entry(1, 10, block1, kKindMotion),
      Entry(1, 11, block2, kKindMotion),
      Entry(3, 20, block3, kKindMotion),
      Entry(1, 12, block3, kKindMotion),
      Entry(1, 7, PatternBytes(1, uint32_t(folder.archives[1][7].stored.size()))),
  };
  RunResult run = RunPatch(1, records);
  EXPECT_EQ(run.output, Console("Processing patch LINKDATA1-10: Done\n"
                                "Processing patch LINKDATA1-11: Done\n"
                                "Processing patch LINKDATA3-20: Done\n"
                                "Processing patch LINKDATA1-12: \tCan't locate motion data\n"
                                "Processing patch LINKDATA1-7: Done\n"
                                "Success!\nPress Any Key..."));

  DataFolder expected = folder;
  Bytes archive1 = folder.ArchiveBytes(1);
  Bytes decoded10 = motion3, decoded11 = motion4;
  std::copy(block1.begin(), block1.end(), decoded10.begin() + 16);
  std::copy(block2.begin(), block2.end(), decoded11.begin() + 32);
  ExpectExpanded(&expected, 1, 10, decoded10, &archive1);
  ExpectExpanded(&expected, 1, 11, decoded11, &archive1);
  // Entry 12's decoded start holds no motion header: it is refused without being expanded.
  std::copy(records[4].payload.begin(), records[4].payload.end(),
            archive1.begin() + static_cast<long>(folder.OffsetOf(1, 7)));
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA1.BIN"), archive1);
  Bytes archive3 = folder.ArchiveBytes(3);
  std::copy(block3.begin(), block3.end(),
            archive3.begin() + static_cast<long>(folder.OffsetOf(3, 20) + 32));
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA3.BIN"), archive3);
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA.idx"), expected.IndexBytes());

  // A second run finds the entries uncompressed and writes the same bytes again.
  Bytes index = ReadFileBytes(dir_ + "/LINKDATA.idx");
  RunResult again = RunPatcher(PatchPath(), dir_);
  EXPECT_EQ(again.output, run.output);
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA1.BIN"), archive1);
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA3.BIN"), archive3);
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA.idx"), index);
}

TEST_F(PatcherTest, MotionRefusals) {
  DataFolder folder = DataFolder::Generate(1);
  Bytes broken = MakeChunkedEntry(MakeMotionContainer(3, 1).data(), 0x8410 + 0x400);
  ASSERT_NE(broken.size(), 128 + 0x8410 + 0x400u) << "the fixture must compress";
  broken[broken.size() - 3] ^= 0xFF;  // damages the last chunk's stream
  folder.archives[2][4] = PlainEntry(broken);
  folder.archives[2][4].size = 0x8410 + 0x400;
  folder.archives[2][4].compressed = true;
  Bytes cut = MakeMotionContainer(3, 2);
  cut.resize(0x8400);  // header promises a block that runs past the entry
  folder.archives[2][5] = PlainEntry(cut);
  WriteFolder(folder);
  RunResult run = RunPatch(1, {Entry(2, 4, PatternBytes(1, 0x8400), kKindMotion),
                               Entry(2, 5, PatternBytes(2, 0x8400), kKindMotion),
                               Entry(2, 443, PatternBytes(3, 0x8400), kKindMotion),
                               Entry(3, 1, PatternBytes(4, 0x8400 - 1), kKindMotion)});
  EXPECT_EQ(run.output, Console("Processing patch LINKDATA2-4: \tCan't expand motion data\n"
                                "Processing patch LINKDATA2-5: \tCan't locate motion data\n"
                                "Processing patch LINKDATA2-443: \tCan't locate motion data\n"
                                "Processing patch LINKDATA3-1: \tCan't locate motion data\n"
                                "Success!\nPress Any Key..."));
  ExpectUnchanged();
}

TEST_F(PatcherTest, MotionPayloadOfWrongLengthIsRefusedAfterExpansion) {
  DataFolder folder = DataFolder::Generate(1);
  Bytes motion = MakeMotionContainer(4, 7);
  folder.archives[0][2] = ChunkedEntry(motion);
  WriteFolder(folder);
  RunResult run = RunPatch(1, {Entry(0, 2, PatternBytes(1, 0x8000), kKindMotion)});
  EXPECT_EQ(run.output, Console("Processing patch LINKDATA0-2: Unmatch data length\n"
                                "Success!\nPress Any Key..."));
  DataFolder expected = folder;
  Bytes archive0 = folder.ArchiveBytes(0);
  ExpectExpanded(&expected, 0, 2, motion, &archive0);
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA0.BIN"), archive0);
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA.idx"), expected.IndexBytes());
}

TEST_F(PatcherTest, MissingIndexIsReportedAsTheArchive) {
  WriteFolder(DataFolder::Generate(1));
  unlink((dir_ + "/LINKDATA.idx").c_str());
  RunResult run = RunPatch(1, {});
  EXPECT_EQ(run.output, Console("Can't open LINKDATA0.BIN\nPress Any Key..."));
}

}  // namespace
