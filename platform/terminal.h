// The standard streams as a program that talks to a person sees them: whether someone is
// watching or typing, one key read at once, messages on standard error, and whether standard
// output kept what was printed. One backend per OS: terminal_posix.cpp, terminal_win32.cpp.
#ifndef LINKPATCH_PLATFORM_TERMINAL_H_
#define LINKPATCH_PLATFORM_TERMINAL_H_

#include <string>

// Whether standard error is a terminal: progress displays go there only then, never into a log
// or a pipe.
bool IsStandardErrorTerminal();
// Whether standard output is a terminal (a Windows console): someone reads it as it comes, so
// it is flushed at every line rather than in large blocks.
bool IsStandardOutputTerminal();
// Whether standard input is an interactive terminal (a Windows console): only then does a wait
// for a key have anyone to wait for. A pipe, a file or the null device is not one.
bool IsStandardInputInteractive();
// Reads one key press from the interactive standard input, at once: no Enter, nothing echoed.
// On a terminal it is put in non-canonical mode without echo for the read and given its own mode
// back afterwards, also when a signal ends (or stops) the program meanwhile; a Windows console is
// read by its key-down events with line input and echo off, its mode put back as well. Returns
// the key's character, 0 for a key that types none (an arrow, a function key), -1 at end of
// input or when the input cannot be read. Only for IsStandardInputInteractive().
int ReadTerminalKey();
// Drops what was typed at the interactive standard input and not read yet, so that the next read
// waits for a new key (the Enter after a key already taken must not answer the next question).
void DropTerminalInput();
// Writes `text` to standard error as it is, in UTF-8 (on a Windows console, as wide characters),
// after what standard output holds, so that the two keep their order on one screen; a failure is
// not reported, there being nowhere left to report it.
void WriteStandardError(const std::wstring& text);
// Flushes standard output and tells whether any write to it has failed so far (a closed pipe, a
// full disk): what was printed did not all arrive.
bool StandardOutputFailed();

#endif  // LINKPATCH_PLATFORM_TERMINAL_H_
