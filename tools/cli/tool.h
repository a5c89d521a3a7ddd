// The tool as a whole, below its entry point: the command table, the tool's help, and the one
// place where an I/O error or lack of memory that stopped a command is printed.
#ifndef LINKPATCH_TOOLS_CLI_TOOL_H_
#define LINKPATCH_TOOLS_CLI_TOOL_H_

#include "tools/cli/command_line.h"

class FileSystem;

// Runs the command line `words` (the words after the program's name) on `files`, the file system
// every file of the tool is reached through: main passes the real one, a test another. `version`
// is what --version prints. Returns the exit status.
int RunTool(FileSystem& files, const Words& words, const char* version);

#endif  // LINKPATCH_TOOLS_CLI_TOOL_H_
