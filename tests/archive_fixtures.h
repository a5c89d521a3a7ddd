// Fixtures of the archive layer's tests: those of the platform layer, and data folders, entries and
// sample contents from the writers in authoring/, which stand on archive/ alone.
#ifndef LINKPATCH_TESTS_ARCHIVE_FIXTURES_H_
#define LINKPATCH_TESTS_ARCHIVE_FIXTURES_H_

#include <string>
#include <vector>

#include "archive/chunked_writer.h"
#include "authoring/data_folder.h"
#include "authoring/file_bytes.h"
#include "authoring/sample_bytes.h"
#include "tests/platform_fixtures.h"

class CZEPHFile_BIN_TQ4;
// Writes into `dir` a folder whose LINKDATA0.BIN holds `entries` (the other archives one small
// entry each) and opens archive 0 read-write, unshared.
bool OpenSmallArchive(const std::string& dir, const std::vector<FolderEntry>& entries,
                      CZEPHFile_BIN_TQ4* archive);

#endif  // LINKPATCH_TESTS_ARCHIVE_FIXTURES_H_
