// The run's opens in process, through the failing file system over an in-memory folder: each
// open of a clean run fails in turn, or is held by another program for a moment. A failed open
// refuses what it opens; every referenced byte is as before or as after a clean run, and the run
// then completes. (A failed read, write, seek, size query or flush, and a crash, are swept for
// the install and the removal alike in app/change/folder_change_test.cpp.)
#include "app/run/patch_run.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/failing_file_system.h"
#include "platform/memory_file_system.h"
#include "platform/utf8.h"
#include "tests/fault_patch.h"
#include "tests/fixtures.h"
#include "tests/folder_check.h"

namespace {

const wchar_t kFolder[] = L"data";
const wchar_t kPatch[] = L"patch.exe";

std::wstring ArchivePath(uint32_t a) {
  return std::wstring(kFolder) + L"/" + ArchiveFileName(a);
}
std::wstring IndexPath() {
  return std::wstring(kFolder) + L"/" + kIndexFileName;
}

struct RunOutput {
  int status;
  std::string text;
};

RunOutput RunPatch(FileSystem& files) {
  CapturedConsole console;
  RunSetup setup(files, console);
  setup.folder = kFolder;
  int status = ApplyPatchesFrom(setup, kPatch);
  return {status, WideToUtf8(console.Text())};
}

class PatchRunFaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DataFolder folder = FaultFolder();
    before_ = new FolderBytes;
    for (uint32_t a = 0; a < kArchiveCount; ++a) before_->archives[a] = folder.ArchiveBytes(a);
    before_->index = folder.IndexBytes();
    Bytes stub(4096, 'S');
    patch_ = new Bytes(stub);
    Bytes block = BuildPatchBlock(stub.size(), 1, FaultRecords(folder));
    patch_->insert(patch_->end(), block.begin(), block.end());
    std::string dir = MakeTempFolder("run-fault");
    before_->Write(dir);
    decoded_ = new DecodedEntries(DecodeCompressedEntries(dir));
    RemoveFolder(dir);

    MemoryFileSystem files = Load();
    reference_ = new RunOutput(RunPatch(files));
    referenceBytes_ = new FolderBytes(Read(files));
  }

  // The folder as before any run, and the patch.
  static MemoryFileSystem Load() {
    MemoryFileSystem files;
    for (uint32_t a = 0; a < kArchiveCount; ++a)
      files.SetFile(ArchivePath(a), before_->archives[a]);
    files.SetFile(IndexPath(), before_->index);
    files.SetFile(kPatch, *patch_);
    return files;
  }
  static FolderBytes Read(const MemoryFileSystem& files) {
    FolderBytes bytes;
    for (uint32_t a = 0; a < kArchiveCount; ++a) bytes.archives[a] = *files.GetFile(ArchivePath(a));
    bytes.index = *files.GetFile(IndexPath());
    return bytes;
  }
  // The operations of kind `operation` a clean run makes.
  static uint64_t CleanRunCount(CFileException::Operation operation) {
    MemoryFileSystem files = Load();
    FailingFileSystem counting(files);
    EXPECT_EQ(RunPatch(counting).text, reference_->text);
    return counting.Count(operation);
  }
  // After a fault: nothing lost, and a run on what it left ends as one clean run does.
  static void ExpectRecoverable(MemoryFileSystem& files) {
    EXPECT_EQ(FindLostBytes(*before_, *referenceBytes_, *decoded_, Read(files)), "");
    RunOutput again = RunPatch(files);
    EXPECT_EQ(again.status, kRunSucceeded);
    EXPECT_EQ(again.text, reference_->text);
    EXPECT_EQ(FindInequivalence(*before_, *referenceBytes_, Read(files)), "");
  }

  void SetUp() override {
    ASSERT_EQ(reference_->status, kRunSucceeded);
    ASSERT_NE(reference_->text.find("Success!\n"), std::string::npos) << reference_->text;
  }

  static FolderBytes* before_;
  static Bytes* patch_;
  static DecodedEntries* decoded_;
  static RunOutput* reference_;
  static FolderBytes* referenceBytes_;
};

FolderBytes* PatchRunFaultTest::before_;
Bytes* PatchRunFaultTest::patch_;
DecodedEntries* PatchRunFaultTest::decoded_;
RunOutput* PatchRunFaultTest::reference_;
FolderBytes* PatchRunFaultTest::referenceBytes_;

// A file that cannot be opened is refused before any record: the patch ("Can't open patch
// data"), or an archive or the index held with the first ("Can't open LINKDATA0.BIN"), or the
// journal, made before the first write. The run opens each file once: the expansions write the
// index through the run's own hold of it.
TEST_F(PatchRunFaultTest, AnyFailedOpenRefusesWhatItOpens) {
  uint64_t count = CleanRunCount(CFileException::kOpen);
  EXPECT_EQ(count, 7u);  // the patch, the four archives, the index and the journal
  for (uint64_t n = 1; n <= count; ++n) {
    SCOPED_TRACE(testing::Message() << "open #" << n);
    MemoryFileSystem files = Load();
    FailingFileSystem failing(files);
    failing.FailAt(CFileException::kOpen, n, L"Access is denied");
    RunOutput refused = RunPatch(failing);
    EXPECT_EQ(refused.status, kRunRefused);
    bool journal = refused.text ==
                   "Open failed on linkpatch.journal: Access is denied\nNothing was changed.\n";
    EXPECT_TRUE(journal || refused.text.rfind("Can't open ", 0) == 0) << refused.text;
    EXPECT_EQ(refused.text.find("Processing patch"), std::string::npos) << refused.text;
    FolderBytes after = Read(files);
    for (uint32_t a = 0; a < kArchiveCount; ++a) EXPECT_EQ(after.archives[a], before_->archives[a]);
    EXPECT_EQ(after.index, before_->index);
    ExpectRecoverable(files);
  }
}

// Another program holding a file for a moment (the authors' tool reading the index, a reader of
// an archive on Windows) is waited out: every open of the archives and the index, each held once,
// leaves the run as a clean one, with no record skipped.
TEST_F(PatchRunFaultTest, AFileHeldForAMomentIsWaitedOut) {
  // Open #1 is the patch, read shared by anyone; the last the journal, which is the run's own.
  uint64_t count = CleanRunCount(CFileException::kOpen) - 1;
  for (uint64_t n = 2; n <= count; ++n) {
    SCOPED_TRACE(testing::Message() << "open #" << n);
    MemoryFileSystem files = Load();
    FailingFileSystem failing(files);
    failing.FailAt(CFileException::kOpen, n, L"The process cannot access the file", true);
    RunOutput run = RunPatch(failing);
    EXPECT_EQ(run.status, kRunSucceeded);
    EXPECT_EQ(run.text, reference_->text);
    FolderBytes after = Read(files);
    for (uint32_t a = 0; a < kArchiveCount; ++a)
      EXPECT_EQ(after.archives[a], referenceBytes_->archives[a]);
    EXPECT_EQ(after.index, referenceBytes_->index);
  }
}

}  // namespace
