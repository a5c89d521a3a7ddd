/*
 * Exercises CFile, scratch files and the by-name operations of RealFileSystem against real files
 * on disk. A test prepares its files with the fixture helpers or std::filesystem, acts through the
 * code under test, and then reads bytes, names or permissions back by another route. Two ways of
 * failing are kept apart: opens and most by-name operations return false and fill a
 * CFileException, while operations on an open file, and FlushFolder, throw one. Handles that wrote
 * to a file are closed before its contents are read back. Branches on _WIN32 mark where the
 * platforms promise different things.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tests/platform_fixtures.h"

namespace {

// GoogleTest builds a new fixture object for each test, so each gets its own folder and names such
// as "f" or "a" can be reused between tests.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempFolder("file"); }
  void TearDown() override { RemoveFolder(dir_); }
  // The helpers and std::filesystem take the narrow UTF-8 dir_, while CFile and FileSystem take
  // wide paths; this joins and converts. The name may hold separators, as in "a/b/c" or "./a".
  std::wstring Path(const std::string& name) const { return Utf8ToWide(dir_ + "/" + name); }
  std::string dir_;
};

TEST_F(FileTest, OpenRefusesWhatIsNotAnExistingFile) {
  WriteTestFile(dir_ + "/present", {1, 2, 3});
  // Exactly kMaxPath characters is the shortest length refused: the limit is tested with >=, so
  // the longest path that passes has kMaxPath - 1.
  std::wstring longName(CFile::kMaxPath, L'a');
  struct Case {
    const char* name;
    std::wstring path;
  } cases[] = {{"missing", Path("missing")},
               {"folder", Utf8ToWide(dir_)},
               {"empty", L""},
               {"260 characters", longName}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(c.path.c_str(), CFile::kModeRead | CFile::kShareDenyNone, &error));
    EXPECT_FALSE(file.IsOpen());
    // The operation must be filled in even for the empty and the overlong path, which can be
    // refused before the system is asked to open anything.
    EXPECT_EQ(error.GetOperation(), CFileException::kOpen);
  }
}

TEST_F(FileTest, ReadReturnsFewerBytesOnlyAtEnd) {
  WriteTestFile(dir_ + "/f", {1, 2, 3, 4, 5});
  CFile file;
  ASSERT_TRUE(file.Open(Path("f").c_str(), CFile::kModeRead | CFile::kShareDenyNone));
  EXPECT_EQ(file.GetLength(), 5u);
  uint8_t buffer[8] = {};
  // Two back from the end of 5 bytes is offset 3. The read of 8 then gets only the bytes 4 and 5
  // and leaves the position at 5, so the next read returns 0 instead of failing.
  EXPECT_EQ(file.Seek(-2, CFile::kEnd), 3u);
  EXPECT_EQ(file.Read(buffer, 8), 2u);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(file.Read(buffer, 8), 0u);
}

TEST_F(FileTest, WriteExtendsAndCreateEmpties) {
  CFile file;
  ASSERT_TRUE(file.Open(Path("new").c_str(), CFile::kModeReadWrite | CFile::kModeCreate));
  uint8_t bytes[3] = {7, 8, 9};
  // Seeking past the end of the empty file is allowed. The write then covers offsets 10 to 12,
  // which makes the length 13, and the gap of ten bytes reads back as zeros.
  file.Seek(10, CFile::kBegin);
  file.Write(bytes, 3);
  file.Flush();
  EXPECT_EQ(file.GetLength(), 13u);
  file.Close();
  EXPECT_EQ(ReadTestFile(dir_ + "/new"), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9}));
}

TEST_F(FileTest, ExclusiveOpenKeepsOthersOut) {
  WriteTestFile(dir_ + "/f", {1});
  CFile first, second, reader;
  ASSERT_TRUE(first.Open(Path("f").c_str(), CFile::kModeReadWrite | CFile::kShareExclusive));
  EXPECT_FALSE(second.Open(Path("f").c_str(), CFile::kModeRead | CFile::kShareExclusive));
  // Opening with read-and-write sharing gets in only where the lock is advisory, and then takes
  // no lock of its own.
  EXPECT_EQ(reader.Open(Path("f").c_str(), CFile::kModeRead | CFile::kShareDenyNone),
            !CFile::kExclusiveKeepsOutEveryone);
  // The lock lasts as long as the handle. Once it is closed, the same CFile object whose open was
  // refused above can be opened.
  first.Close();
  EXPECT_TRUE(second.Open(Path("f").c_str(), CFile::kModeRead | CFile::kShareExclusive));
}

TEST_F(FileTest, ErrorsOnAnOpenFileThrowWithTheFileName) {
  WriteTestFile(dir_ + "/LINKDATA1.BIN", {1});
  CFile file;
  ASSERT_TRUE(file.Open(Path("LINKDATA1.BIN").c_str(), CFile::kModeRead | CFile::kShareDenyNone));
  uint8_t byte = 0;
  try {
    file.Write(&byte, 1);
    FAIL() << "write on a read-only file succeeded";
  } catch (const CFileException& error) {
    EXPECT_EQ(error.GetOperation(), CFileException::kWrite);
    // rfind with position 0 is a "starts with" test. What follows the colon is the system's own
    // text, which varies, so only the operation and the bare file name, without its folder, are
    // compared.
    EXPECT_EQ(error.Describe().rfind(L"Write failed on LINKDATA1.BIN: ", 0), 0u);
  }
  // From the beginning, -5 would give a position below zero, which is refused with an exception
  // rather than clamped to 0.
  EXPECT_THROW(file.Seek(-5, CFile::kBegin), CFileException);
}

// A scratch file reads back what was written, and leaves no name behind in the temporary folder.
// A hard link is a second name of the same bytes: the open file counts its names as they come and
// go.
TEST_F(FileTest, LinkCountTellsTheNamesOfAnOpenFile) {
  WriteTestFile(dir_ + "/a", {1, 2, 3});
  CFile file;
  ASSERT_TRUE(file.Open(Path("a").c_str(), CFile::kModeRead | CFile::kShareDenyNone));
  EXPECT_EQ(file.GetLinkCount(), 1u);
  EXPECT_FALSE(HasOtherNames(file));
  std::filesystem::create_hard_link(dir_ + "/a", dir_ + "/b");
  EXPECT_EQ(file.GetLinkCount(), 2u);
  EXPECT_TRUE(HasOtherNames(file));
  // Closed first: on Windows no name of a file we hold open can be removed (our opens never
  // share deletion).
  file.Close();
  std::filesystem::remove(dir_ + "/b");
  ASSERT_TRUE(file.Open(Path("a").c_str(), CFile::kModeRead | CFile::kShareDenyNone));
  EXPECT_EQ(file.GetLinkCount(), 1u);
  file.Close();
  // On a closed CFile the count is an error, not 0, so a caller cannot mistake it for a file
  // without names.
  EXPECT_THROW(file.GetLinkCount(), CFileException);
  std::unique_ptr<FileHandle> scratch = OpenScratchFile(nullptr);
  ASSERT_NE(scratch, nullptr);
  // Both 0 and 1 are right: a scratch file may have lost its name already, or may keep it until
  // the handle closes, as with delete-on-close on Windows.
  EXPECT_LE(scratch->GetLinkCount(), 1u);
}

TEST_F(FileTest, ScratchFileKeepsBytesAndLeavesNoName) {
#ifndef _WIN32
  // A private TMPDIR makes the emptiness check below meaningful, since other programs may have
  // files in the shared temporary folder.
  std::string folder = MakeTempFolder("scratch");
  const char* saved = getenv("TMPDIR");
  // Copied before setenv, which may invalidate the text that getenv returned. Afterwards the old
  // pointer serves only to tell a variable that was unset from one that was empty.
  std::string previous = saved ? saved : "";
  setenv("TMPDIR", folder.c_str(), 1);
#endif
  CFileException error;
  std::unique_ptr<FileHandle> scratch = OpenScratchFile(&error);
  ASSERT_NE(scratch, nullptr) << WideToUtf8(error.Describe());
  EXPECT_EQ(scratch->GetLength(), 0u);
  scratch->Write("scratch bytes", 13);
  // Offset 8 is the "b" of "bytes". Of the 13 bytes written 5 remain, so a request for 8 returns
  // 5.
  scratch->Seek(8, CFile::kBegin);
  char bytes[8] = {};
  EXPECT_EQ(scratch->Read(bytes, sizeof bytes), 5u);
  EXPECT_EQ(std::string(bytes, 5), "bytes");
#ifndef _WIN32
  // Checked while the scratch file is still open: its name must already be gone by now, not just
  // after closing.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  if (saved)
    setenv("TMPDIR", previous.c_str(), 1);
  else
    unsetenv("TMPDIR");
  scratch.reset();
  RemoveFolder(folder);
#endif
}

TEST_F(FileTest, SetLengthCutsAndExtendsWhereThePositionStays) {
  WriteTestFile(dir_ + "/f", {1, 2, 3, 4, 5, 6});
  CFile file;
  ASSERT_TRUE(file.Open(Path("f").c_str(), CFile::kModeReadWrite | CFile::kShareExclusive));
  // The position is put beyond the coming cut on purpose. After SetLength(2) it must still be 5,
  // which the seek by 0 from the current position reports without moving it.
  file.Seek(5, CFile::kBegin);
  file.SetLength(2);
  EXPECT_EQ(file.GetLength(), 2u);
  EXPECT_EQ(file.Seek(0, CFile::kCurrent), 5u);
  // Growing again from 2 to 4 must give zeros at offsets 2 and 3, not the old bytes 3 and 4.
  file.SetLength(4);
  file.Close();
  EXPECT_EQ(ReadTestFile(dir_ + "/f"), Bytes({1, 2, 0, 0}));
  CFile reader;
  ASSERT_TRUE(reader.Open(Path("f").c_str(), CFile::kModeRead | CFile::kShareDenyNone));
  try {
    reader.SetLength(0);
    FAIL() << "a file open for reading was resized";
  } catch (const CFileException& error) {
    EXPECT_EQ(error.GetOperation(), CFileException::kSetLength);
    EXPECT_EQ(error.Describe().rfind(L"Resize failed on f: ", 0), 0u);
  }
}

TEST_F(FileTest, RemoveRenameAndFlushFolderByName) {
  FileSystem& files = RealFileSystem();
  WriteTestFile(dir_ + "/a", {1, 2});
  WriteTestFile(dir_ + "/b", {3});
  CFileException error;
  // The target already exists, so this also checks that a rename replaces it: b must end up with
  // the bytes of a.
  EXPECT_TRUE(files.Rename(Path("a"), Path("b"), &error)) << WideToUtf8(error.Describe());
  EXPECT_EQ(ReadTestFile(dir_ + "/b"), Bytes({1, 2}));
  EXPECT_EQ(files.GetInfo(Path("a")).kind, FileKind::kMissing);
  files.FlushFolder(Utf8ToWide(dir_));
  std::filesystem::create_directory(dir_ + "/sub");
  // The operations run while the array is being built, in the order written, and the loop only
  // looks at their results. All share one error object, so afterwards it describes the last case.
  struct Case {
    const char* name;
    bool done;
  } cases[] = {{"remove a missing file", files.Remove(Path("a"), &error)},
               {"remove a folder", files.Remove(Path("sub"), &error)},
               {"rename a missing file", files.Rename(Path("a"), Path("c"), &error)},
               {"rename a folder", files.Rename(Path("sub"), Path("c"), &error)},
               {"rename over a folder", files.Rename(Path("b"), Path("sub"), &error)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.done);
  }
  EXPECT_EQ(error.GetOperation(), CFileException::kRename);
  // This is the failure of renaming b over the folder. The message names the target, sub, because
  // that is the path in the way, and not the source.
  EXPECT_EQ(error.Describe(), L"Rename failed on sub: not a regular file");
  EXPECT_EQ(ReadTestFile(dir_ + "/b"), Bytes({1, 2}));
  EXPECT_TRUE(files.Remove(Path("b"), &error));
  EXPECT_EQ(files.GetInfo(Path("b")).kind, FileKind::kMissing);
#ifndef _WIN32
  // Left out on Windows, where FlushFolder returns quietly if the folder cannot be opened.
  try {
    files.FlushFolder(Path("missing"));
    FAIL() << "a missing folder was flushed";
  } catch (const CFileException& failure) {
    EXPECT_EQ(failure.GetOperation(), CFileException::kFlushFolder);
    EXPECT_EQ(failure.FileName(), L"missing");
  }
#endif
}

// An exclusive create takes only a name nothing has: neither a file (which stays as it was) nor
// a symbolic link, dangling or not, whose target it would otherwise create.
TEST_F(FileTest, CreateNewTakesOnlyAFreeName) {
  FileSystem& files = RealFileSystem();
  const unsigned flags = CFile::kModeReadWrite | CFile::kModeCreateNew | CFile::kShareExclusive;
  WriteTestFile(dir_ + "/taken", {1, 2, 3});
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(files, Path("taken").c_str(), flags, &error));
  EXPECT_EQ(error.GetOperation(), CFileException::kOpen);
  EXPECT_EQ(ReadTestFile(dir_ + "/taken"), Bytes({1, 2, 3}));
  // A folder's name counts as taken too.
  EXPECT_FALSE(file.Open(files, Utf8ToWide(dir_).c_str(), flags, &error));
#ifndef _WIN32
  std::filesystem::create_symlink(dir_ + "/target", dir_ + "/dangling");
  EXPECT_FALSE(file.Open(files, Path("dangling").c_str(), flags, &error));
  // A create that followed the link would have made this file, so its absence shows that the link
  // itself was refused.
  EXPECT_EQ(files.GetInfo(Path("target")).kind, FileKind::kMissing);
#endif
  ASSERT_TRUE(file.Open(files, Path("free").c_str(), flags, &error))
      << WideToUtf8(error.Describe());
  EXPECT_EQ(file.GetLength(), 0u);
  file.Write("new", 3);
  file.Close();
  EXPECT_EQ(ReadTestFile(dir_ + "/free"), Bytes({'n', 'e', 'w'}));
}

TEST_F(FileTest, SameFileWhateverTheNames) {
  FileSystem& files = RealFileSystem();
  WriteTestFile(dir_ + "/a", {1});
  // The same byte as in a, so that a comparison by content would wrongly call the two files the
  // same.
  WriteTestFile(dir_ + "/other", {1});
  std::filesystem::create_hard_link(dir_ + "/a", dir_ + "/b");
  EXPECT_TRUE(files.IsSameFile(Path("a"), Path("b")));
  EXPECT_TRUE(files.IsSameFile(Path("a"), Path("./a")));
  EXPECT_FALSE(files.IsSameFile(Path("a"), Path("other")));
  EXPECT_FALSE(files.IsSameFile(Path("a"), Path("missing")));
  // Even the same path twice is not the same file when nothing is there, because both names must
  // lead to an existing file.
  EXPECT_FALSE(files.IsSameFile(Path("missing"), Path("missing")));
  // A path that cannot be resolved comes back unchanged.
  EXPECT_EQ(files.ResolvedPath(Path("missing")), Path("missing"));
  std::wstring resolved = files.ResolvedPath(Path("a"));
  // The resolved text may differ from Path("a"), for instance if the temporary folder is itself
  // reached through a link, so the test compares the file's identity and its last name, not the
  // whole string.
  EXPECT_TRUE(files.IsSameFile(resolved, Path("a")));
  EXPECT_EQ(FileNameOf(resolved), L"a");
#ifndef _WIN32
  // A symbolic link leads to its file: replacing what ResolvedPath gives keeps the link.
  std::filesystem::create_symlink("a", dir_ + "/link");
  EXPECT_TRUE(files.IsSameFile(Path("link"), Path("a")));
  EXPECT_EQ(files.ResolvedPath(Path("link")), resolved);
#endif
}

TEST_F(FileTest, SetExecutableGivesTheWholeMode) {
  FileSystem& files = RealFileSystem();
  WriteTestFile(dir_ + "/f", {1});
  CFileException error;
#ifndef _WIN32
  std::filesystem::perms all = std::filesystem::perms::all;
  // Starting from 0600 tells setting the whole mode from adding execute bits: adding them would
  // give 0711, not the expected 0755. Likewise, clearing must give 0644 and not go back to 0600.
  std::filesystem::permissions(
      dir_ + "/f", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(files.SetExecutable(Path("f"), true, &error)) << WideToUtf8(error.Describe());
  EXPECT_EQ(std::filesystem::status(dir_ + "/f").permissions() & all,
            static_cast<std::filesystem::perms>(0755));
  ASSERT_TRUE(files.SetExecutable(Path("f"), false, &error));
  EXPECT_EQ(std::filesystem::status(dir_ + "/f").permissions() & all,
            static_cast<std::filesystem::perms>(0644));
#else
  // On Windows no mode is changed; the call succeeds because the path names a regular file.
  EXPECT_TRUE(files.SetExecutable(Path("f"), true, &error));
#endif
  struct Case {
    const char* name;
    std::wstring path;
    std::wstring described;
  } cases[] = {{"a folder", Utf8ToWide(dir_), L"not a regular file"},
               {"a missing file", Path("missing"), L""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(files.SetExecutable(c.path, true, &error));
    EXPECT_EQ(error.GetOperation(), CFileException::kSetMode);
    // An empty text marks a case whose message comes from the system and is not compared.
    if (!c.described.empty()) {
      EXPECT_EQ(error.OsText(), c.described);
    }
  }
}

// A folder is made with its missing parents, an existing one is left as it is, and a file in
// the way (at the folder's name or above it) is refused and left untouched.
TEST_F(FileTest, CreateFolderMakesTheMissingFoldersAndRefusesAFileInTheWay) {
  FileSystem& files = RealFileSystem();
  WriteTestFile(dir_ + "/file", {7});
  CFileException error;
  ASSERT_TRUE(files.CreateFolder(Path("a/b/c"), &error)) << WideToUtf8(error.Describe());
  EXPECT_EQ(files.GetInfo(Path("a/b/c")).kind, FileKind::kFolder);
  WriteTestFile(dir_ + "/a/b/c/kept", {1, 2});
  EXPECT_TRUE(files.CreateFolder(Path("a/b/c"), &error));
  EXPECT_EQ(ReadTestFile(dir_ + "/a/b/c/kept"), Bytes({1, 2}));
  // The first path is the file itself, the second would need that file to be a folder.
  for (const char* inTheWay : {"file", "file/below"}) {
    SCOPED_TRACE(inTheWay);
    EXPECT_FALSE(files.CreateFolder(Path(inTheWay), &error));
    EXPECT_EQ(error.GetOperation(), CFileException::kCreateFolder);
    EXPECT_FALSE(error.OsText().empty());
  }
  EXPECT_EQ(ReadTestFile(dir_ + "/file"), Bytes({7}));
}

}  // namespace
