// Console output and input of our framework layer. All output on standard output is wide
// (wprintf); nothing in the program writes narrow text there, so the stream keeps one orientation.
// Use %ls for wide-string arguments: it means the same with every C runtime we build on.
//
// Code that prints what a run does writes to a Console it is given: the standard one on the
// player's console, or a CapturedConsole that keeps the text (a dry run, a test).
#ifndef LINKPATCH_PLATFORM_CONSOLE_H_
#define LINKPATCH_PLATFORM_CONSOLE_H_

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

class Console {
 public:
  virtual ~Console() = default;
  // Formats as wprintf does.
  void Print(const wchar_t* format, ...);
  virtual void PrintV(const wchar_t* format, va_list args) = 0;
};

// Standard output, buffered: at a terminal (a Windows console) flushed at the end of every line
// printed, so that the player sees each step as it ends; elsewhere (a pipe, a file) written in
// blocks of kStandardOutputBlock bytes, so that a run of thousands of lines costs a few writes.
// Whatever is left is flushed before a key is read, before standard error is written and at
// exit. The first print on standard output must be made through it (it sets the buffer up).
Console& StandardConsole();
constexpr size_t kStandardOutputBlock = 64 * 1024;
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
// Reads one key from standard input, after flushing standard output so that the question shows.
// At a terminal or a Windows console it is one key press, taken at once without Enter and not
// echoed (ReadTerminalKey, terminal.h): 0 for a key that types no character. Elsewhere (a pipe,
// a file) it is one character, read as getwchar reads it. Returns -1 at end of input.
int ConsoleReadKey();
// Drops what was typed at a terminal or console and not read yet: called before the last wait,
// so that the Enter after an answer (or a key pressed while the run went on) does not end it.
// Nothing is dropped from a pipe or a file.
void ConsoleDropPendingInput();

#endif  // LINKPATCH_PLATFORM_CONSOLE_H_
