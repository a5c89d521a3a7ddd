#include "platform/console.h"

#include <stdio.h>
#include <wchar.h>

#include "platform/terminal.h"

namespace {

class StandardOutput : public Console {
 public:
  StandardOutput() : lineByLine_(IsStandardOutputTerminal()) {
    setvbuf(stdout, nullptr, _IOFBF, kStandardOutputBlock);
  }
  void PrintV(const wchar_t* format, va_list args) override {
    if (!lineByLine_) {
      vwprintf(format, args);
      return;
    }
    // Windows' C runtime takes _IOLBF for _IOFBF: the line's end is looked for here instead.
    CapturedConsole text;
    text.PrintV(format, args);
    wprintf(L"%ls", text.Text().c_str());
    if (text.Text().find(L'\n') != std::wstring::npos) fflush(stdout);
  }

 private:
  const bool lineByLine_;
};

// Standard error takes narrow UTF-8 bytes (or the console's own wide writes, on Windows): one
// writer for it, WriteStandardError, so that its orientation is never mixed.
class StandardError : public Console {
 public:
  void PrintV(const wchar_t* format, va_list args) override {
    CapturedConsole text;
    text.PrintV(format, args);
    WriteStandardError(text.Text());
  }
};

}  // namespace

void Console::Print(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(format, args);
  va_end(args);
}

Console& StandardConsole() {
  static StandardOutput console;
  return console;
}

Console& StandardErrorConsole() {
  static StandardError console;
  return console;
}

void CapturedConsole::PrintV(const wchar_t* format, va_list args) {
  // vswprintf tells only that the buffer was too small, not how large it must be.
  std::vector<wchar_t> buffer(256);
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    int length = vswprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (length >= 0) {
      text_.append(buffer.data(), static_cast<size_t>(length));
      return;
    }
    if (buffer.size() >= (1u << 20)) return;  // a format error, not a long line
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::wstring> CapturedConsole::Lines() const {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < text_.size()) {
    size_t end = text_.find(L'\n', start);
    if (end == std::wstring::npos) end = text_.size();
    lines.push_back(text_.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void ConsolePrint(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  StandardConsole().PrintV(format, args);
  va_end(args);
}

int ConsoleReadKey() {
  fflush(stdout);
  if (IsStandardInputInteractive()) return ReadTerminalKey();
  wint_t c = getwchar();
  return c == WEOF ? -1 : static_cast<int>(c);
}

void ConsoleDropPendingInput() {
  if (IsStandardInputInteractive()) DropTerminalInput();
}
