// Fixture writers for the tests. The data-folder and entry writers live in authoring/, the
// patch-block writer beside its reader in app/ (the authors' tool uses them too); this adds the
// test-only helpers.
#ifndef LINKPATCH_TESTS_FIXTURES_H_
#define LINKPATCH_TESTS_FIXTURES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/patch_block_writer.h"
#include "app/patch_data.h"
#include "archive/chunked_writer.h"
#include "authoring/data_folder.h"
#include "authoring/file_bytes.h"
#include "authoring/sample_bytes.h"

// A fresh empty folder under the system's temporary folder.
std::string MakeTempFolder(const std::string& tag);
void RemoveFolder(const std::string& path);

class CZEPHFile_BIN_TQ4;
// Writes into `dir` a folder whose LINKDATA0.BIN holds `entries` (the other archives one small
// entry each) and opens archive 0 read-write, unshared.
bool OpenSmallArchive(const std::string& dir, const std::vector<FolderEntry>& entries,
                      CZEPHFile_BIN_TQ4* archive);

using FixtureRecord = PayloadRecord;

// Copies the stub, appends `block` and makes the result executable.
void WritePatchExecutable(const std::string& stubPath, const std::string& outPath,
                          const Bytes& block);

#endif  // LINKPATCH_TESTS_FIXTURES_H_
