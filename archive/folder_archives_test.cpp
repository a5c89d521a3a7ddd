/*
 * Checks that a data folder's archives open with the right sections, and that a failure names the
 * refused file and its reason. The folder lives in a memory file system, so files can be removed,
 * replaced or held without touching the disk. Wrapping it in a failing file system makes a chosen
 * open fail once, which shows the retry at work.
 */
#include "archive/folder_archives.h"

#include <gtest/gtest.h>

#include "platform/failing_file_system.h"
#include "platform/memory_file_system.h"
#include "platform/utf8.h"
#include "tests/fixtures.h"

namespace {

// A small data folder in memory: each archive one or two plain entries, so the counts are no
// layout's.
class FolderArchivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t a = 0; a < kArchiveCount; ++a) {
      folder_.archives[a] = {PlainEntry(PatternBytes(a, 8))};
      // One archive with a different count makes a mix-up between sections visible in the counts.
      if (a == 2) folder_.archives[a].push_back(PlainEntry(PatternBytes(9, 20)));
    }
    WriteFolder(&files_);
  }
  // Takes the file system as an argument so that each failure case can damage its own copy of the
  // folder.
  void WriteFolder(MemoryFileSystem* files) const {
    for (uint32_t a = 0; a < kArchiveCount; ++a)
      files->SetFile(ArchivePath(kFolder, a), folder_.ArchiveBytes(a));
    files->SetFile(DataFolderIndexPath(kFolder), folder_.IndexBytes());
  }

  const std::wstring kFolder = L"game/data";
  DataFolder folder_;
  MemoryFileSystem files_;
};

TEST_F(FolderArchivesTest, OpensTheFourSections) {
  FolderArchives archives;
  ASSERT_TRUE(OpenFolderArchives(files_, kFolder, &archives, nullptr));
  EXPECT_EQ(archives.Counts(), (EntryCounts{1, 1, 2, 1}));
  // The sections before it hold 1 + 1 records, so archive 2 starts at record 2.
  EXPECT_EQ(archives.archives[2].GetSectionBase(), 2u);
  EXPECT_EQ(archives.archives[3].GetIndexPath(), L"game/data/LINKDATA.idx");
}

// The file named is the one refused, the archive or the index, with the reason in words.
TEST_F(FolderArchivesTest, AFailureNamesTheFileAndTheReason) {
  // The archives open in the order 0 to 3 and the first failure ends the run, so each case has one
  // damaged file and one expected report.
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> damage;
    std::wstring path, reason;
  } cases[] = {
      {"a missing archive", [&](MemoryFileSystem& f) { f.RemoveFile(ArchivePath(kFolder, 1)); },
       L"game/data/LINKDATA1.BIN", L"cannot open it: No such file or directory"},
      {"a missing index", [&](MemoryFileSystem& f) { f.RemoveFile(DataFolderIndexPath(kFolder)); },
       L"game/data/LINKDATA.idx", L"cannot open it: No such file or directory"},
      {"an index with three sections",
       [&](MemoryFileSystem& f) {
         DataFolder three = folder_;
         // With no entries the archive adds no record to the index, so only three sections are
         // left. LINKDATA3.BIN itself is still there, yet it is the file named, because the index
         // did open.
         three.archives[3].clear();
         f.SetFile(DataFolderIndexPath(kFolder), three.IndexBytes());
       },
       L"game/data/LINKDATA3.BIN", L"the index beside it, LINKDATA.idx, has no section for it"},
      {"a folder in an archive's place",
       [&](MemoryFileSystem& f) {
         f.RemoveFile(ArchivePath(kFolder, 0));
         f.AddFolder(ArchivePath(kFolder, 0));
       },
       L"game/data/LINKDATA0.BIN", L"cannot open it: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    WriteFolder(&files);
    c.damage(files);
    FolderArchives archives;
    ArchiveOpenFailure failure;
    EXPECT_FALSE(OpenFolderArchives(files, kFolder, &archives, &failure));
    EXPECT_EQ(failure.path, c.path);
    EXPECT_EQ(failure.reason, c.reason);
  }
}

// An archive another program holds for a moment is waited for; one it holds on is refused, named.
TEST_F(FolderArchivesTest, AFileHeldForAMomentIsWaitedFor) {
  FailingFileSystem failing(files_);
  // An attempt opens the archive first and the index second, so failing the second open hits the
  // index.
  failing.FailAt(CFileException::kOpen, 2, L"held by another", /*held=*/true);  // the index
  CZEPHFile_BIN_TQ4 archive;
  ArchiveOpenFailure failure;
  ASSERT_TRUE(OpenFolderArchive(failing, kFolder, 1, CFile::kModeRead | CFile::kShareDenyNone,
                                &archive, &failure));
  // A retry starts the whole attempt again, archive included: two attempts of two opens each.
  EXPECT_EQ(failing.Count(CFileException::kOpen), 4u);  // archive, index, archive, index

  CFile holder;
  // This holder stays for the rest of the test, so waiting cannot help and the open has to give
  // up.
  ASSERT_TRUE(holder.Open(files_, DataFolderIndexPath(kFolder).c_str(),
                          CFile::kModeRead | CFile::kShareExclusive));
  EXPECT_FALSE(OpenFolderArchive(files_, kFolder, 1, CFile::kModeRead | CFile::kShareDenyNone,
                                 &archive, &failure));
  EXPECT_EQ(failure.path, L"game/data/LINKDATA.idx");
  EXPECT_EQ(failure.reason, L"cannot open it: The file is held by another opener");
  // The object was open from the first half of the test; a failed open must leave it closed and
  // not on its earlier file.
  EXPECT_FALSE(archive.IsOpen());
}

}  // namespace
