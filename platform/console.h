// Console output and input of our framework layer. All output on standard output is wide
// (wprintf); nothing in the program writes narrow text there, so the stream keeps one orientation.
// Use %ls for wide-string arguments: it means the same with every C runtime we build on.
//
// Code that prints what a run does writes to a Console it is given: the standard one on the
// player's console, or a CapturedConsole that keeps the text (a dry run, a test).
#ifndef LINKPATCH_PLATFORM_CONSOLE_H_
#define LINKPATCH_PLATFORM_CONSOLE_H_

#include <cstdarg>
#include <string>
#include <vector>

class Console {
 public:
  virtual ~Console() = default;
  // Formats as wprintf does.
  void Print(const wchar_t* format, ...);
  virtual void PrintV(const wchar_t* format, va_list args) = 0;
};

// Standard output, flushed after every print, so a line left open by a crash is still seen.
Console& StandardConsole();
// Standard error, wide as well, flushed after every print: for what a run says beside its lines
// on standard output (why a file could not be opened), which scripts that read those lines never
// see. It writes through WriteStandardError (terminal.h), as everything else the patcher prints
// to standard error does.
Console& StandardErrorConsole();

// Keeps everything printed.
class CapturedConsole : public Console {
 public:
  void PrintV(const wchar_t* format, va_list args) override;
  const std::wstring& Text() const { return text_; }
  // The text cut at each line break; a last line without one is kept too.
  std::vector<std::wstring> Lines() const;

 private:
  std::wstring text_;
};

// Prints to StandardConsole().
void ConsolePrint(const wchar_t* format, ...);
// Reads one character from standard input; returns -1 at end of input.
int ConsoleReadChar();

#endif  // LINKPATCH_PLATFORM_CONSOLE_H_
