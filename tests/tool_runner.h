// Running the built authors' tool in the end-to-end tests, and reading back what a data folder's
// entries hold.
#ifndef LINKPATCH_TESTS_TOOL_RUNNER_H_
#define LINKPATCH_TESTS_TOOL_RUNNER_H_

#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "tests/patcher_runner.h"

// linkpatch-tool with `arguments`, run in `folder`, its standard error folded into the output.
RunResult RunTool(const std::vector<std::string>& arguments, const std::string& folder);

// Every entry's decoded content (empty when it cannot be read), archive by archive.
using Contents = std::vector<std::vector<Bytes>>;
Contents EntryContents(const std::string& dataDir);

#endif  // LINKPATCH_TESTS_TOOL_RUNNER_H_
