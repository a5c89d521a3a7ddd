// Which program a stub is. The players' patcher is a Windows program; the patcher beside the
// tool on Linux is not, and a patch made from it but named ".exe" runs nowhere a player would
// start it, so make and diff say so.
#ifndef LINKPATCH_TOOLS_PATCH_STUB_PROGRAM_H_
#define LINKPATCH_TOOLS_PATCH_STUB_PROGRAM_H_

#include <string>

#include "tools/patch/patch_writer.h"

class FileSystem;

// True when the stub's first bytes are a Windows program's: "MZ", and at the offset its 32-bit
// field at 0x3C gives, "PE\0\0", within the stub's length. A stub too short to tell is not one.
bool IsWindowsProgram(FileSystem& files, const StubSource& stub);

// When `out` ends in ".exe" (in any case) and `stub` is not a Windows program: the warning, for
// standard error. Empty otherwise.
std::string ExeNameWarning(FileSystem& files, const std::string& out, const StubSource& stub);
// Prints that warning, when there is one, on standard error.
void WarnExeName(FileSystem& files, const std::string& out, const StubSource& stub);

#endif  // LINKPATCH_TOOLS_PATCH_STUB_PROGRAM_H_
