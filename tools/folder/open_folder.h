// A data folder's archives opened for a command to read (archive/folder_archives.h): shared with
// other readers, and a file that cannot be opened is the command's trouble, naming the archive or
// the index and why.
#ifndef LINKPATCH_TOOLS_FOLDER_OPEN_FOLDER_H_
#define LINKPATCH_TOOLS_FOLDER_OPEN_FOLDER_H_

#include <cstdint>
#include <string>

#include "archive/folder_archives.h"
#include "archive/folder_layout.h"
#include "tools/cli/result.h"

class FileSystem;

// Opens the four archives of `dataDir` on `files` into `folder`.
Result OpenFolderToRead(FileSystem& files, const std::string& dataDir, FolderArchives* folder);
// Opens archive `archive` of `dataDir` on `files` into `file`.
Result OpenArchiveToRead(FileSystem& files, const std::string& dataDir, uint32_t archive,
                         CZEPHFile_BIN_TQ4* file);

// The layout of a patch when neither --layout nor a folder says another.
constexpr LayoutType kDefaultLayout = 1;

// Says on standard error that a command took the patch's layout `layout` from the entry counts
// of the folder `dataDir`, none being given: "linkpatch-tool: DIR: layout 2, from the folder's
// entry counts (541 / 14690 / 444 / 25039)".
void PrintLayoutTaken(const std::string& dataDir, LayoutType layout);

#endif  // LINKPATCH_TOOLS_FOLDER_OPEN_FOLDER_H_
