// Fixture writers for the tests above the archive layer: those of the archive layer's tests
// (archive_fixtures.h), and patch blocks and patch executables. The patch-block writer lives beside
// its reader in app/ (the authors' tool uses it too); this adds the test-only helpers.
#ifndef LINKPATCH_TESTS_FIXTURES_H_
#define LINKPATCH_TESTS_FIXTURES_H_

#include <string>

#include "app/patch/patch_block_writer.h"
#include "app/patch/patch_data.h"
#include "tests/archive_fixtures.h"

using FixtureRecord = PayloadRecord;

// Copies the stub, appends `block` and makes the result executable.
void WritePatchExecutable(const std::string& stubPath, const std::string& outPath,
                          const Bytes& block);

#endif  // LINKPATCH_TESTS_FIXTURES_H_
