// The commands of linkpatch-tool, one file each. Each takes the file system it reaches every file
// through and the words after its name, and returns the exit status (result.h). Each reads the
// same way: its command line parsed, its inputs loaded, one call that does its work, and what
// that call found printed.
#ifndef LINKPATCH_TOOLS_COMMANDS_COMMANDS_H_
#define LINKPATCH_TOOLS_COMMANDS_COMMANDS_H_

#include "tools/cli/command_line.h"

class FileSystem;

int RunMake(FileSystem& files, const Words& words);
int RunShow(FileSystem& files, const Words& words);
int RunCheck(FileSystem& files, const Words& words);
int RunList(FileSystem& files, const Words& words);
int RunExtract(FileSystem& files, const Words& words);
int RunUndo(FileSystem& files, const Words& words);
int RunSample(FileSystem& files, const Words& words);
int RunDiff(FileSystem& files, const Words& words);
int RunConflicts(FileSystem& files, const Words& words);
int RunVerify(FileSystem& files, const Words& words);
int RunInstalled(FileSystem& files, const Words& words);
int RunUninstall(FileSystem& files, const Words& words);

#endif  // LINKPATCH_TOOLS_COMMANDS_COMMANDS_H_
