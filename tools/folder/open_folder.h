// A data folder's archives opened for a command to read (archive/folder_archives.h): shared with
// other readers, and a file that cannot be opened is the command's trouble, naming the archive or
// the index and why.
#ifndef LINKPATCH_TOOLS_FOLDER_OPEN_FOLDER_H_
#define LINKPATCH_TOOLS_FOLDER_OPEN_FOLDER_H_

#include <cstdint>
#include <string>

#include "archive/folder_archives.h"
#include "tools/cli/result.h"

class FileSystem;

// Opens the four archives of `dataDir` on `files` into `folder`.
Result OpenFolderToRead(FileSystem& files, const std::string& dataDir, FolderArchives* folder);
// Opens archive `archive` of `dataDir` on `files` into `file`.
Result OpenArchiveToRead(FileSystem& files, const std::string& dataDir, uint32_t archive,
                         CZEPHFile_BIN_TQ4* file);

#endif  // LINKPATCH_TOOLS_FOLDER_OPEN_FOLDER_H_
