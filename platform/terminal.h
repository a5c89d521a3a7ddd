// The standard streams as a program that talks to a person sees them: whether someone is
// watching or typing, messages on standard error, and whether standard output kept what was
// printed. One backend per OS: terminal_posix.cpp, terminal_win32.cpp.
#ifndef LINKPATCH_PLATFORM_TERMINAL_H_
#define LINKPATCH_PLATFORM_TERMINAL_H_

#include <string>

// Whether standard error is a terminal: progress displays go there only then, never into a log
// or a pipe.
bool IsStandardErrorTerminal();
// Whether standard input is an interactive terminal (a Windows console): only then does a wait
// for a key have anyone to wait for. A pipe, a file or the null device is not one.
bool IsStandardInputInteractive();
// Writes `text` to standard error as it is, in UTF-8 (on a Windows console, as wide characters);
// a failure is not reported, there being nowhere left to report it.
void WriteStandardError(const std::wstring& text);
// Flushes standard output and tells whether any write to it has failed so far (a closed pipe, a
// full disk): what was printed did not all arrive.
bool StandardOutputFailed();

#endif  // LINKPATCH_PLATFORM_TERMINAL_H_
