/*
 * Puts a small data folder on disk and opens its first archive for a test, returning whether the
 * open succeeded.
 */
#include "tests/archive_fixtures.h"

#include "archive/archive_file.h"
#include "archive/folder_files.h"
#include "platform/utf8.h"

bool OpenSmallArchive(const std::string& dir, const std::vector<FolderEntry>& entries,
                      CZEPHFile_BIN_TQ4* archive) {
  DataFolder folder;
  folder.archives[0] = entries;
  // Starts at 1 to leave the caller's entries in archive 0.
  for (uint32_t a = 1; a < kArchiveCount; ++a)
    folder.archives[a] = {PlainEntry(PatternBytes(a, 8))};
  folder.Write(dir);
  return archive->Open(Utf8ToWide(ArchivePath(dir, 0)).c_str(),
                       CFile::kModeReadWrite | CFile::kShareExclusive);
}
