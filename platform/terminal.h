// Whether a person is watching: progress displays go to standard error only when it is a
// terminal, never into a log or a pipe. One backend per OS: terminal_posix.cpp, terminal_win32.cpp.
#ifndef LINKPATCH_PLATFORM_TERMINAL_H_
#define LINKPATCH_PLATFORM_TERMINAL_H_

bool IsStandardErrorTerminal();

#endif  // LINKPATCH_PLATFORM_TERMINAL_H_
