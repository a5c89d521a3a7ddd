// The folder and patch of the fault tests, in process and under strace: a full-size data folder
// and a patch that mixes records of every kind, copies one payload in more than one piece,
// expands three compressed entries and gives three entries new content, one of them by a delta.
#ifndef LINKPATCH_TESTS_FAULT_PATCH_H_
#define LINKPATCH_TESTS_FAULT_PATCH_H_

#include <vector>

#include "tests/fixtures.h"

DataFolder FaultFolder();
std::vector<FixtureRecord> FaultRecords(const DataFolder& folder);

#endif  // LINKPATCH_TESTS_FAULT_PATCH_H_
