// Console output and input of our framework layer. All output on standard output is wide
// (wprintf); nothing in the program writes narrow text there, so the stream keeps one orientation.
// Use %ls for wide-string arguments: it means the same with every C runtime we build on.
#ifndef LINKPATCH_PLATFORM_CONSOLE_H_
#define LINKPATCH_PLATFORM_CONSOLE_H_

// Formats to standard output and flushes, so a line left open by a crash is still seen.
void ConsolePrint(const wchar_t* format, ...);
// Reads one character from standard input; returns -1 at end of input.
int ConsoleReadChar();

#endif  // LINKPATCH_PLATFORM_CONSOLE_H_
