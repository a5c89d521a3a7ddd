/*
 * Checks the in-memory file system and the failing one laid over it, mostly through CFile, the way
 * program code uses them. Each test builds its own file system, puts files in directly with
 * SetFile, acts through a handle or a path, and then reads the result back with GetFile or
 * GetInfo, so that the effect is seen apart from the handle that caused it. Error texts are
 * compared in full where the reason matters, which ties these tests to the wording of the
 * messages. Handles closed or still open at a given step decide several results, so the order of
 * steps counts.
 */
#include "platform/memory_file_system.h"

#include <gtest/gtest.h>

#include "platform/failing_file_system.h"
#include "platform/utf8.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(MemoryFileSystemTest, FilesBehaveAsOnDisk) {
  MemoryFileSystem files;
  files.SetFile(L"dir/f", {1, 2, 3, 4, 5});
  CFile file;
  ASSERT_TRUE(file.Open(files, L"dir/f", CFile::kModeReadWrite | CFile::kShareDenyNone));
  uint8_t buffer[8] = {};
  // Two bytes before the end of five is position 3, so the read that asks for 8 bytes gets the
  // last two, 4 and 5.
  EXPECT_EQ(file.Seek(-2, CFile::kEnd), 3u);
  EXPECT_EQ(file.Read(buffer, 8), 2u);
  EXPECT_EQ(buffer[0], 4);
  // Position 7 lies two past the end; the single byte written there makes the length 8, with bytes
  // 5 and 6 filled with zeros.
  file.Seek(7, CFile::kBegin);
  file.Write("\x09", 1);  // past the end: zeros between
  EXPECT_EQ(file.GetLength(), 8u);
  EXPECT_EQ(files.GetFile(L"dir/f"), Bytes({1, 2, 3, 4, 5, 0, 0, 9}));
  EXPECT_THROW(file.Seek(-1, CFile::kBegin), CFileException);
  // "dir" was not added as a folder; it is one because a file's path starts with it.
  EXPECT_EQ(files.GetInfo(L"dir").kind, FileKind::kFolder);
  EXPECT_EQ(files.GetInfo(L"dir/f").size, 8u);
  EXPECT_EQ(files.GetInfo(L"dir/g").kind, FileKind::kMissing);
}

// A second name opens the same bytes; the file counts its names, and outlives one removed.
TEST(MemoryFileSystemTest, LinksAreNamesOfOneFile) {
  MemoryFileSystem files;
  files.SetFile(L"dir/f", {1, 2});
  EXPECT_FALSE(files.AddLink(L"dir/missing", L"dir/g"));
  // Refused although no file has that name: "dir" is a folder through "dir/f".
  EXPECT_FALSE(files.AddLink(L"dir/f", L"dir"));
  // No "backup" folder exists beforehand; AddLink, like SetFile, makes a name anywhere.
  ASSERT_TRUE(files.AddLink(L"dir/f", L"backup/f"));
  EXPECT_FALSE(files.AddLink(L"dir/f", L"backup/f"));
  CFile file;
  ASSERT_TRUE(file.Open(files, L"dir/f", CFile::kModeReadWrite | CFile::kShareDenyNone));
  EXPECT_EQ(file.GetLinkCount(), 2u);
  file.Write("\x07", 1);
  EXPECT_EQ(files.GetFile(L"backup/f"), Bytes({7, 2}));
  // Takes away a name while the handle is open, which Remove would refuse. The handle keeps
  // working and now counts one name, and the bytes stay reachable as "backup/f".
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
  // Must stay open through the loop below: the last case fails because of this exclusive handle,
  // even though it asks for no exclusivity itself.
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
  // The opposite direction: the reader shares freely, but an exclusive open needs the file to have
  // no openers. The same open succeeds once the reader is closed.
  EXPECT_FALSE(second.Open(files, L"dir/read-only", CFile::kModeRead | CFile::kShareExclusive));
  reader.Close();
  EXPECT_TRUE(second.Open(files, L"dir/read-only", CFile::kModeRead | CFile::kShareExclusive));
}

TEST(FailingFileSystemTest, FailsOnlyTheChosenOperation) {
  MemoryFileSystem files;
  files.SetFile(L"dir/LINKDATA1.BIN", {1, 2, 3});
  FailingFileSystem failing(files);
  // The 2 picks the second write, counted from one: "a" passes, "b" fails and "c" passes again, so
  // the failure strikes once.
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
  // The failed write did not move the position: "a" went to byte 0, "c" to byte 1 where "b" would
  // have gone, and the original 3 remains.
  EXPECT_EQ(files.GetFile(L"dir/LINKDATA1.BIN"), Bytes({'a', 'c', 3}));
  // The refused write is counted too, which makes three.
  EXPECT_EQ(failing.Count(CFileException::kWrite), 3u);
  EXPECT_EQ(failing.Count(CFileException::kOpen), 1u);

  // Counting goes on from the open already made above, so the next open is the second and fails.
  failing.FailAt(CFileException::kOpen, 2, L"Access is denied");
  CFile again;
  CFileException error;
  EXPECT_FALSE(again.Open(failing, L"dir/LINKDATA1.BIN", CFile::kModeRead, &error));
  EXPECT_EQ(error.Describe(), L"Open failed on LINKDATA1.BIN: Access is denied");
}

// Resizing, removing and renaming, as a journal's rollback uses them: an open file is neither
// removed nor renamed, nor renamed over, as on Windows.
TEST(MemoryFileSystemTest, ResizeRemoveAndRenameAsOnWindows) {
  MemoryFileSystem files;
  // Added explicitly so that "dir" is still a folder at the end of the test, when no file is left
  // in it and FlushFolder needs it.
  files.AddFolder(L"dir");
  files.SetFile(L"dir/a", {1, 2, 3, 4, 5});
  files.SetFile(L"dir/b", {9});
  {
    CFile file;
    ASSERT_TRUE(file.Open(files, L"dir/a", CFile::kModeReadWrite | CFile::kShareExclusive));
    // Shrinking to 2 leaves the position at 4, beyond the end. Growing back to 4 gives zeros in
    // bytes 2 and 3 instead of the old 3 and 4.
    file.Seek(4, CFile::kBegin);
    file.SetLength(2);
    EXPECT_EQ(file.Seek(0, CFile::kCurrent), 4u);
    file.SetLength(4);
    EXPECT_EQ(files.GetFile(L"dir/a"), Bytes({1, 2, 0, 0}));
    CFileException error;
    EXPECT_FALSE(files.Remove(L"dir/a", &error));
    EXPECT_EQ(error.Describe(), L"Remove failed on a: The file is held by another opener");
    EXPECT_FALSE(files.Rename(L"dir/a", L"dir/c", &error));
    // Here the open file is the target, not the source; a rename over it is refused as well.
    EXPECT_FALSE(files.Rename(L"dir/b", L"dir/a", &error));
    EXPECT_EQ(error.GetOperation(), CFileException::kRename);
    CFile reader;
    ASSERT_TRUE(reader.Open(files, L"dir/b", CFile::kModeRead | CFile::kShareDenyNone));
    EXPECT_THROW(reader.SetLength(0), CFileException);
  }
  CFileException error;
  // Possible now because the block above has ended and its handles are closed. The old content of
  // "dir/b" gives way to that of "dir/a".
  EXPECT_TRUE(files.Rename(L"dir/a", L"dir/b", &error));
  EXPECT_EQ(files.GetFile(L"dir/b"), Bytes({1, 2, 0, 0}));
  EXPECT_FALSE(files.GetFile(L"dir/a").has_value());
  // The calls run, in this order, while the array is being built; the loop afterwards just checks
  // the results. None of them may change anything, since "dir/b" is removed for real next.
  struct Case {
    const char* name;
    bool done;
  } cases[] = {{"remove a missing file", files.Remove(L"dir/a", &error)},
               {"remove a folder", files.Remove(L"dir", &error)},
               {"rename a missing file", files.Rename(L"dir/a", L"dir/c", &error)},
               {"rename over a folder", files.Rename(L"dir/b", L"dir", &error)}};
  for (const Case& c : cases) EXPECT_FALSE(c.done) << c.name;
  EXPECT_TRUE(files.Remove(L"dir/b", &error));
  EXPECT_EQ(files.GetInfo(L"dir/b").kind, FileKind::kMissing);
  files.FlushFolder(L"dir");
  files.FlushFolder(L"");
  EXPECT_THROW(files.FlushFolder(L"elsewhere"), CFileException);
  // Three calls, the one that threw included.
  EXPECT_EQ(files.FolderFlushes(), 3u);
}

TEST(FailingFileSystemTest, FailsAndCountsTheJournalsOperations) {
  struct Case {
    CFileException::Operation operation;
    const wchar_t* described;
  } cases[] = {{CFileException::kSetLength, L"Resize failed on f: Disk full"},
               {CFileException::kRemove, L"Remove failed on f: Disk full"},
               {CFileException::kRename, L"Rename failed on f: Disk full"},
               {CFileException::kFlushFolder, L"Folder flush failed on dir: Disk full"},
               {CFileException::kSetMode, L"Mode change failed on f: Disk full"},
               {CFileException::kCreateFolder, L"Folder creation failed on made: Disk full"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << c.operation);
    MemoryFileSystem files;
    files.SetFile(L"dir/f", {1, 2, 3});
    FailingFileSystem failing(files);
    failing.FailAt(c.operation, 2, L"Disk full");
    // Each operation twice: the first reaches the file system underneath, the second fails.
    CFileException error;
    // Set by a false return or by an exception, because the operations report failure in different
    // ways: resizing and flushing throw, while the others return false and fill error.
    bool failed = false;
    for (int round = 0; round < 2; ++round) {
      try {
        if (c.operation == CFileException::kSetLength) {
          CFile file;
          ASSERT_TRUE(file.Open(failing, L"dir/f", CFile::kModeReadWrite));
          // Resizes to 2 in the first round and to 1 in the second, through a handle opened anew
          // each time.
          file.SetLength(2 - round);
        } else if (c.operation == CFileException::kRemove) {
          if (!failing.Remove(L"dir/f", &error)) failed = true;
          // Puts the file back after the first round has removed it, so that the second round's
          // failure can come from the failing file system and not from a missing file. The rename
          // below needs the same.
          files.SetFile(L"dir/f", {1});
        } else if (c.operation == CFileException::kRename) {
          if (!failing.Rename(L"dir/f", L"dir/g", &error)) failed = true;
          files.SetFile(L"dir/f", {1});
        } else if (c.operation == CFileException::kSetMode) {
          if (!failing.SetExecutable(L"dir/f", true, &error)) failed = true;
        } else if (c.operation == CFileException::kCreateFolder) {
          // Making the same folder again would succeed underneath, so the second round's refusal
          // comes from the layer under test.
          if (!failing.CreateFolder(L"dir/made", &error)) failed = true;
        } else {
          failing.FlushFolder(L"dir");
        }
      } catch (const CFileException& thrown) {
        error = thrown;
        failed = true;
      }
      // False after the first round and true after the second, which shows that the failure comes
      // neither early nor late.
      EXPECT_EQ(failed, round == 1);
    }
    EXPECT_EQ(error.Describe(), c.described);
    EXPECT_EQ(failing.Count(c.operation), 2u);
  }
  MemoryFileSystem files;
  FailingFileSystem failing(files);
  // An empty folder name passes through to the file system underneath, which accepts and counts
  // it.
  failing.FlushFolder(L"");
  EXPECT_EQ(files.FolderFlushes(), 1u);
}

// An exclusive create takes only a free name; a file's other names are the same file; its mode
// is one flag; the names to remove at exit are only listed.
TEST(MemoryFileSystemTest, CreateNewSameFileModesAndNamesRemovedAtExit) {
  MemoryFileSystem files;
  files.SetFile(L"dir/f", {1, 2});
  files.AddFolder(L"dir/sub");
  const unsigned flags = CFile::kModeReadWrite | CFile::kModeCreateNew;
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(files, L"dir/f", flags, &error));
  EXPECT_EQ(error.Describe(), L"Open failed on f: File exists");
  EXPECT_EQ(files.GetFile(L"dir/f"), Bytes({1, 2}));
  // Refused as a folder, before the create flag is considered. The same CFile is then used again
  // for an open that succeeds.
  EXPECT_FALSE(file.Open(files, L"dir/sub", flags, &error));
  ASSERT_TRUE(file.Open(files, L"dir/new", flags, &error));
  file.Write("x", 1);
  file.Close();
  EXPECT_EQ(files.GetFile(L"dir/new"), Bytes({'x'}));

  ASSERT_TRUE(files.AddLink(L"dir/f", L"dir/g"));
  EXPECT_TRUE(files.IsSameFile(L"dir/f", L"dir/g"));
  EXPECT_FALSE(files.IsSameFile(L"dir/f", L"dir/new"));
  // A missing file is not the same as anything, even under an equal path.
  EXPECT_FALSE(files.IsSameFile(L"dir/missing", L"dir/missing"));
  EXPECT_EQ(files.ResolvedPath(L"dir/g"), L"dir/g");

  // Set through one name and read through the other, in both directions: the flag belongs to the
  // file, not to the name.
  EXPECT_TRUE(files.SetExecutable(L"dir/g", true, &error));
  EXPECT_TRUE(files.IsExecutable(L"dir/f"));
  EXPECT_TRUE(files.SetExecutable(L"dir/f", false, &error));
  EXPECT_FALSE(files.IsExecutable(L"dir/g"));
  EXPECT_FALSE(files.SetExecutable(L"dir/sub", true, &error));
  EXPECT_EQ(error.Describe(), L"Mode change failed on sub: not a regular file");

  files.RemoveAtExit(L"dir/new");
  EXPECT_EQ(files.RemovedAtExit(), std::multiset<std::wstring>{L"dir/new"});
  files.KeepAtExit(L"dir/new");
  EXPECT_TRUE(files.RemovedAtExit().empty());
  // Sorted by path, not by time of creation; the link counts as a path of its own, and the folder
  // "dir/sub" is left out.
  EXPECT_EQ(files.Paths(), (std::vector<std::wstring>{L"dir/f", L"dir/g", L"dir/new"}));
}

}  // namespace

// A folder made is a folder (and every folder above it); a file at its name or above it is in
// the way. A file is made only in a folder, so that a command that forgot to make its folder
// fails here as it would on a disk.
TEST(MemoryFileSystemTest, FoldersAreMadeAndFilesOnlyInThem) {
  MemoryFileSystem files;
  files.SetFile(L"dir/f", {1});
  struct Case {
    const wchar_t* path;
    const wchar_t* described;  // empty: made
  } cases[] = {{L"dir/new/deeper", L""},
               {L"dir", L""},
               {L"dir/f", L"Folder creation failed on f: File exists"},
               {L"dir/f/below", L"Folder creation failed on below: Not a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << WideToUtf8(c.path));
    CFileException error;
    bool made = files.CreateFolder(c.path, &error);
    EXPECT_EQ(made, *c.described == 0);
    if (made) {
      EXPECT_EQ(files.GetInfo(c.path).kind, FileKind::kFolder);
    } else {
      EXPECT_EQ(error.Describe(), c.described);
    }
  }
  // Made on the way to "dir/new/deeper", without being asked for by itself.
  EXPECT_EQ(files.GetInfo(L"dir/new").kind, FileKind::kFolder);
  EXPECT_EQ(files.GetFile(L"dir/f"), Bytes({1}));

  // A file is made only in a folder, by an open as by a rename.
  CFile file;
  CFileException error;
  EXPECT_TRUE(file.Open(files, L"dir/new/made", CFile::kModeReadWrite | CFile::kModeCreateNew));
  file.Close();
  EXPECT_FALSE(
      file.Open(files, L"nowhere/made", CFile::kModeReadWrite | CFile::kModeCreate, &error));
  EXPECT_EQ(error.Describe(), L"Open failed on made: No such file or directory");
  // The folder part of the new name is the source file itself, so the rename is refused and
  // "dir/f" stays.
  EXPECT_FALSE(files.Rename(L"dir/f", L"dir/f/under", &error));
  EXPECT_EQ(error.Describe(), L"Rename failed on under: Not a directory");
  // Neither refusal left a trace: there is no entry for "nowhere/made", and "dir/f" still has its
  // name.
  EXPECT_EQ(files.Paths(), (std::vector<std::wstring>{L"dir/f", L"dir/new/made"}));
}
