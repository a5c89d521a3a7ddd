// The run's I/O errors in process, through the failing file system over an in-memory folder:
// each open, read, write, seek, size query and flush of a clean run fails in turn. The same
// promise as the fault tests that inject errors into the built patcher with strace (which exist
// only on Linux): a failed operation stops the run with status 2 and a line naming the file, a
// failed open refuses what it opens, every referenced byte is as before or as after a clean run,
// and the run then completes.
#include "app/patch_run.h"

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
    EXPECT_EQ(again.status, kRunCompleted);
    EXPECT_EQ(again.text, reference_->text);
    EXPECT_EQ(FindInequivalence(*before_, *referenceBytes_, Read(files)), "");
  }

  void SetUp() override {
    ASSERT_EQ(reference_->status, kRunCompleted);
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

TEST_F(PatchRunFaultTest, AnyFailedOperationOnAnOpenFileStopsTheRunAndLosesNothing) {
  struct Case {
    CFileException::Operation operation;
    const char* reason;
    uint64_t atLeast;  // operations of this kind in a clean run
  } cases[] = {{CFileException::kRead, "Input/output error", 15},
               {CFileException::kWrite, "No space left on device", 15},
               {CFileException::kSeek, "Input/output error", 20},
               {CFileException::kLength, "Input/output error", 5},
               {CFileException::kFlush, "Input/output error", 4}};
  for (const Case& c : cases) {
    uint64_t count = CleanRunCount(c.operation);
    EXPECT_GE(count, c.atLeast);
    for (uint64_t n = 1; n <= count; ++n) {
      SCOPED_TRACE(testing::Message() << c.reason << " at operation " << c.operation << " #" << n);
      MemoryFileSystem files = Load();
      FailingFileSystem failing(files);
      failing.FailAt(c.operation, n, Utf8ToWide(c.reason));
      RunOutput failed = RunPatch(failing);
      EXPECT_EQ(failed.status, kRunFailed) << failed.text;
      EXPECT_EQ(failed.text.find("Success!"), std::string::npos);
      std::string line = " failed on " + WideToUtf8(failing.FailedFileName()) + ": " + c.reason;
      ASSERT_GE(failed.text.size(), line.size() + 1);
      EXPECT_EQ(failed.text.substr(failed.text.size() - line.size() - 1), line + "\n");
      ExpectRecoverable(files);
    }
  }
}

// A file that cannot be opened is refused: the patch ("Can't open patch data") or an archive or
// the index read with it ("Can't open LINKDATA2.BIN") before any record, or the index opened for
// an expansion ("Can't expand motion data"), where the run goes on.
TEST_F(PatchRunFaultTest, AnyFailedOpenRefusesWhatItOpens) {
  uint64_t count = CleanRunCount(CFileException::kOpen);
  EXPECT_GE(count, 11u);  // the patch, four archives with the index each, two expansions
  for (uint64_t n = 1; n <= count; ++n) {
    SCOPED_TRACE(testing::Message() << "open #" << n);
    MemoryFileSystem files = Load();
    FailingFileSystem failing(files);
    failing.FailAt(CFileException::kOpen, n, L"Access is denied");
    RunOutput refused = RunPatch(failing);
    EXPECT_EQ(refused.status, kRunCompleted);
    bool expansion = refused.text.find("\tCan't expand motion data\n") != std::string::npos;
    bool opening = refused.text.rfind("Can't open ") != std::string::npos &&
                   refused.text.find("Processing patch") == std::string::npos;
    EXPECT_TRUE(expansion != opening) << refused.text;
    EXPECT_EQ(refused.text.find("Success!") != std::string::npos, expansion) << refused.text;
    ExpectRecoverable(files);
  }
}

}  // namespace
