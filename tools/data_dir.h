// Opening a data folder's archives for reading: LINKDATA0..3.BIN with their sections of
// LINKDATA.idx, opened read-only and shared, so nothing in the folder can change.
#ifndef LINKPATCH_TOOLS_DATA_DIR_H_
#define LINKPATCH_TOOLS_DATA_DIR_H_

#include <cstdint>
#include <string>

#include "archive/archive_file.h"

// "DIR/LINKDATA<archive>.BIN".
std::string ArchivePath(const std::string& dataDir, uint32_t archive);

// "DIR/LINKDATA.idx".
std::string DataFolderIndexPath(const std::string& dataDir);

// Opens `archive` of `dataDir` into `file` (read-only). False with `reason` when the archive or
// its index cannot be opened.
bool OpenArchiveReadOnly(const std::string& dataDir, uint32_t archive, CZEPHFile_BIN_TQ4* file,
                         std::string* reason);

#endif  // LINKPATCH_TOOLS_DATA_DIR_H_
