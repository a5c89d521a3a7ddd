// Running the built authors' tool in the end-to-end tests, and reading back what a data folder's
// entries hold.
#ifndef LINKPATCH_TESTS_TOOL_RUNNER_H_
#define LINKPATCH_TESTS_TOOL_RUNNER_H_

#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "tests/patcher_runner.h"

// The tool under test is the native build by default. LINKPATCH_TOOL names another one: the
// Windows build, started with LINKPATCH_RUNNER, given every absolute path as a Windows path
// (Z:\tmp\...) and expected to end its lines with "\r\n".
std::string ToolPath();
bool ToolIsWindowsProgram();
// An absolute path as the tool under test is given it.
std::string ToolArgument(const std::string& path);
// `text` (with "\n" line ends) as the tool under test writes it.
std::string ToolText(const std::string& text);
// The patcher `make` takes without --stub: the one beside the tool.
std::string StubBesideTool();

// make's and diff's warning for an output `out` named ".exe" made from `stub` when it is not a
// Windows program; empty when it is one.
std::string ExeNameWarning(const std::string& out, const std::string& stub);

// The tool under test with `arguments` (each absolute path as ToolArgument gives it), run in
// `folder`, its standard error folded into the output.
RunResult RunTool(const std::vector<std::string>& arguments, const std::string& folder);

// Every entry's decoded content (empty when it cannot be read), archive by archive.
using Contents = std::vector<std::vector<Bytes>>;
Contents EntryContents(const std::string& dataDir);

#endif  // LINKPATCH_TESTS_TOOL_RUNNER_H_
