/*
 * Opens a folder's archives for reading and turns a failure into a Result that carries the failing
 * path and its reason, converted to UTF-8 for the command.
 */
#include "tools/folder/open_folder.h"

#include <cstdio>

#include "archive/folder_layout.h"
#include "platform/utf8.h"

namespace {

Result Refused(const ArchiveOpenFailure& failure) {
  return Result::Trouble(WideToUtf8(failure.path), WideToUtf8(failure.reason));
}

}  // namespace

Result OpenFolderToRead(FileSystem& files, const std::string& dataDir, FolderArchives* folder) {
  ArchiveOpenFailure failure;
  if (!OpenFolderArchives(files, Utf8ToWide(dataDir), folder, &failure)) return Refused(failure);
  return Result();
}

Result OpenArchiveToRead(FileSystem& files, const std::string& dataDir, uint32_t archive,
                         CZEPHFile_BIN_TQ4* file) {
  ArchiveOpenFailure failure;
  // Denying nothing lets other programs open the archive while the command reads it.
  if (!OpenFolderArchive(files, Utf8ToWide(dataDir), archive,
                         CFile::kModeRead | CFile::kShareDenyNone, file, &failure))
    return Refused(failure);
  return Result();
}

// Standard error keeps this note out of output that is piped or saved.
void PrintLayoutTaken(const std::string& dataDir, LayoutType layout) {
  std::fprintf(stderr, "linkpatch-tool: %s: layout %u, from the folder's entry counts (%s)\n",
               dataDir.c_str(), layout, CountsText(ExpectedEntryCounts(layout)).c_str());
}
