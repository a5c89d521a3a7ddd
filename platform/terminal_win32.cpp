#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "platform/terminal.h"
#include "platform/utf8.h"

namespace {

// A console handle, not a pipe or a file: only a console answers GetConsoleMode. (_isatty says
// yes to any character device, the null device included.)
bool IsConsole(DWORD standardHandle) {
  HANDLE handle = GetStdHandle(standardHandle);
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

bool IsStandardErrorTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

bool IsStandardInputInteractive() {
  return IsConsole(STD_INPUT_HANDLE);
}

void WriteStandardError(const std::wstring& text) {
  fflush(stderr);
  if (IsConsole(STD_ERROR_HANDLE)) {
    // The console shows every character; bytes would be read in its code page.
    DWORD written;
    WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                  &written, nullptr);
    return;
  }
  // Through the C runtime, which ends lines with "\r\n" as on standard output.
  std::string bytes = WideToUtf8(text);
  fwrite(bytes.data(), 1, bytes.size(), stderr);
  fflush(stderr);
}

bool StandardOutputFailed() {
  return fflush(stdout) != 0 || ferror(stdout) != 0;
}
