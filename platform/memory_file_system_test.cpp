#include "platform/memory_file_system.h"

#include <gtest/gtest.h>

#include "platform/failing_file_system.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(MemoryFileSystemTest, FilesBehaveAsOnDisk) {
  MemoryFileSystem files;
  files.SetFile(L"dir/f", {1, 2, 3, 4, 5});
  CFile file;
  ASSERT_TRUE(file.Open(files, L"dir/f", CFile::kModeReadWrite | CFile::kShareDenyNone));
  uint8_t buffer[8] = {};
  EXPECT_EQ(file.Seek(-2, CFile::kEnd), 3u);
  EXPECT_EQ(file.Read(buffer, 8), 2u);
  EXPECT_EQ(buffer[0], 4);
  file.Seek(7, CFile::kBegin);
  file.Write("\x09", 1);  // past the end: zeros between
  EXPECT_EQ(file.GetLength(), 8u);
  EXPECT_EQ(files.GetFile(L"dir/f"), Bytes({1, 2, 3, 4, 5, 0, 0, 9}));
  EXPECT_THROW(file.Seek(-1, CFile::kBegin), CFileException);
  EXPECT_EQ(files.GetInfo(L"dir").kind, FileKind::kFolder);
  EXPECT_EQ(files.GetInfo(L"dir/f").size, 8u);
  EXPECT_EQ(files.GetInfo(L"dir/g").kind, FileKind::kMissing);
}

// A second name opens the same bytes; the file counts its names, and outlives one removed.
TEST(MemoryFileSystemTest, LinksAreNamesOfOneFile) {
  MemoryFileSystem files;
  files.SetFile(L"dir/f", {1, 2});
  EXPECT_FALSE(files.AddLink(L"dir/missing", L"dir/g"));
  EXPECT_FALSE(files.AddLink(L"dir/f", L"dir"));
  ASSERT_TRUE(files.AddLink(L"dir/f", L"backup/f"));
  EXPECT_FALSE(files.AddLink(L"dir/f", L"backup/f"));
  CFile file;
  ASSERT_TRUE(file.Open(files, L"dir/f", CFile::kModeReadWrite | CFile::kShareDenyNone));
  EXPECT_EQ(file.GetLinkCount(), 2u);
  file.Write("\x07", 1);
  EXPECT_EQ(files.GetFile(L"backup/f"), Bytes({7, 2}));
  files.RemoveFile(L"dir/f");
  EXPECT_EQ(file.GetLinkCount(), 1u);
  EXPECT_EQ(files.GetInfo(L"dir/f").kind, FileKind::kMissing);
  EXPECT_EQ(files.GetFile(L"backup/f"), Bytes({7, 2}));
}

TEST(MemoryFileSystemTest, OpenRefusesWhatIsNotAnOpenableFile) {
  MemoryFileSystem files;
  files.SetFile(L"dir/held", {1});
  files.SetFile(L"dir/read-only", {1});
  CFile holder;
  ASSERT_TRUE(holder.Open(files, L"dir/held", CFile::kModeRead | CFile::kShareExclusive));
  struct Case {
    const wchar_t* path;
    unsigned flags;
  } cases[] = {{L"dir/missing", CFile::kModeRead},
               {L"dir", CFile::kModeRead},
               {L"", CFile::kModeRead},
               {L"dir/held", CFile::kModeRead | CFile::kShareDenyNone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path);
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(files, c.path, c.flags, &error));
    EXPECT_EQ(error.GetOperation(), CFileException::kOpen);
  }
  CFile reader;
  ASSERT_TRUE(reader.Open(files, L"dir/read-only", CFile::kModeRead | CFile::kShareDenyNone));
  EXPECT_THROW(reader.Write("x", 1), CFileException);
  CFile second;
  EXPECT_FALSE(second.Open(files, L"dir/read-only", CFile::kModeRead | CFile::kShareExclusive));
  reader.Close();
  EXPECT_TRUE(second.Open(files, L"dir/read-only", CFile::kModeRead | CFile::kShareExclusive));
}

TEST(FailingFileSystemTest, FailsOnlyTheChosenOperation) {
  MemoryFileSystem files;
  files.SetFile(L"dir/LINKDATA1.BIN", {1, 2, 3});
  FailingFileSystem failing(files);
  failing.FailAt(CFileException::kWrite, 2, L"No space left on device");
  CFile file;
  ASSERT_TRUE(file.Open(failing, L"dir/LINKDATA1.BIN", CFile::kModeReadWrite));
  file.Write("a", 1);
  try {
    file.Write("b", 1);
    FAIL() << "the second write succeeded";
  } catch (const CFileException& error) {
    EXPECT_EQ(error.Describe(), L"Write failed on LINKDATA1.BIN: No space left on device");
  }
  file.Write("c", 1);
  EXPECT_EQ(files.GetFile(L"dir/LINKDATA1.BIN"), Bytes({'a', 'c', 3}));
  EXPECT_EQ(failing.Count(CFileException::kWrite), 3u);
  EXPECT_EQ(failing.Count(CFileException::kOpen), 1u);

  failing.FailAt(CFileException::kOpen, 2, L"Access is denied");
  CFile again;
  CFileException error;
  EXPECT_FALSE(again.Open(failing, L"dir/LINKDATA1.BIN", CFile::kModeRead, &error));
  EXPECT_EQ(error.Describe(), L"Open failed on LINKDATA1.BIN: Access is denied");
}

}  // namespace
