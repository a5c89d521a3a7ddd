/*
 * Pins the file names and the rule that joins them to a folder, in wide and UTF-8 form.
 */
#include "archive/folder_files.h"

#include <gtest/gtest.h>

#include "platform/utf8.h"

namespace {

// The names are spelled out here and not built from the constants, so changing a constant by
// accident fails the test.
TEST(FolderFilesTest, NamesArePinned) {
  EXPECT_EQ(FolderFileNames(),
            (std::vector<std::wstring>{L"LINKDATA0.BIN", L"LINKDATA1.BIN", L"LINKDATA2.BIN",
                                       L"LINKDATA3.BIN", L"LINKDATA.idx"}));
  EXPECT_EQ(std::wstring(kArchiveBaseNames[2]), L"LINKDATA2");
}

// A file of the current folder ("") is its name alone; wide and UTF-8 paths follow one rule.
TEST(FolderFilesTest, PathsAreTheFolderASlashAndTheName) {
  struct Case {
    std::string folder;
    uint32_t archive;
    std::string archivePath, indexPath;
  } cases[] = {
      {"", 0, "LINKDATA0.BIN", "LINKDATA.idx"},
      {"data", 3, "data/LINKDATA3.BIN", "data/LINKDATA.idx"},
      {"/game/d\xC3\xA4ta", 1, "/game/d\xC3\xA4ta/LINKDATA1.BIN", "/game/d\xC3\xA4ta/LINKDATA.idx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(ArchivePath(c.folder, c.archive), c.archivePath);
    EXPECT_EQ(DataFolderIndexPath(c.folder), c.indexPath);
    // Both sides are converted from UTF-8, so the non-ASCII folder checks that its two-byte letter
    // comes through as the same wide text.
    EXPECT_EQ(ArchivePath(Utf8ToWide(c.folder), c.archive), Utf8ToWide(c.archivePath));
    EXPECT_EQ(DataFolderIndexPath(Utf8ToWide(c.folder)), Utf8ToWide(c.indexPath));
    std::vector<std::string> paths = FolderFilePaths(c.folder);
    // Has to stop the test on a mismatch, because the next lines index into the vector.
    ASSERT_EQ(paths.size(), 5u);
    EXPECT_EQ(paths[c.archive], c.archivePath);
    EXPECT_EQ(paths[4], c.indexPath);
  }
  // InFolder joins other names too, not just the five files of the folder.
  EXPECT_EQ(InFolder(std::wstring(L"f"), L"linkpatch.journal"), L"f/linkpatch.journal");
}

}  // namespace
