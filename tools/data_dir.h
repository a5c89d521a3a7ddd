// Opening a data folder's archives for reading: LINKDATA0..3.BIN with their sections of
// LINKDATA.idx, opened read-only: the archives shared with anyone, the index with other readers
// only, so that nothing changes it while it is read.
#ifndef LINKPATCH_TOOLS_DATA_DIR_H_
#define LINKPATCH_TOOLS_DATA_DIR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_file.h"

// "DIR/LINKDATA<archive>.BIN".
std::string ArchivePath(const std::string& dataDir, uint32_t archive);

// "DIR/LINKDATA.idx".
std::string DataFolderIndexPath(const std::string& dataDir);

// `first`, then the index and the four archives of `dataDir`: the inputs an output may not be.
std::vector<std::string> DataFolderInputs(const std::string& dataDir, const std::string& first);

// Opens `archive` of `dataDir` into `file`, read-only and shared with other readers, waiting out
// a patcher that holds the index for a moment. False with the file to name in `*refused` (the
// archive or the index) and `reason` when it cannot be opened.
bool OpenArchiveReadOnly(const std::string& dataDir, uint32_t archive, CZEPHFile_BIN_TQ4* file,
                         std::string* refused, std::string* reason);

#endif  // LINKPATCH_TOOLS_DATA_DIR_H_
