// The subcommands of linkpatch-tool. Each takes the words after its name and returns the exit
// status: kExitOk, kExitRefused (an input was refused, the reason on standard error) or
// kExitUsage (the command line itself is wrong).
#ifndef LINKPATCH_TOOLS_COMMANDS_COMMANDS_H_
#define LINKPATCH_TOOLS_COMMANDS_COMMANDS_H_

#include <string>
#include <vector>

using Words = std::vector<std::string>;

int RunMake(const Words& words);
int RunShow(const Words& words);
int RunCheck(const Words& words);
int RunList(const Words& words);
int RunExtract(const Words& words);
int RunUndo(const Words& words);
int RunSample(const Words& words);
int RunDiff(const Words& words);
int RunConflicts(const Words& words);
int RunVerify(const Words& words);
int RunInstalled(const Words& words);
int RunUninstall(const Words& words);

#endif  // LINKPATCH_TOOLS_COMMANDS_COMMANDS_H_
