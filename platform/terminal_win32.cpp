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

// The console's input mode while a key is read, for the control handler that gives it back.
DWORD savedMode = 0;

// Ctrl+C or the window closed during the read: the mode put back, then the default handling
// (which ends the program).
BOOL WINAPI OnControl(DWORD /*event*/) {
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedMode);
  return FALSE;
}

// A key that only changes the next one (Shift, Ctrl, Alt, the locks) is no answer by itself.
bool IsModifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
  }
  return false;
}

// The next key-down event's character (0 for a key that types none); -1 when the console cannot
// be read.
int ReadKeyEvent(HANDLE input) {
  for (;;) {
    INPUT_RECORD event;
    DWORD got = 0;
    if (!ReadConsoleInputW(input, &event, 1, &got)) return -1;
    if (got != 1 || event.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
    if (!key.bKeyDown || IsModifier(key.wVirtualKeyCode)) continue;
    return static_cast<int>(static_cast<unsigned>(key.uChar.UnicodeChar));
  }
}

}  // namespace

bool IsStandardErrorTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

bool IsStandardOutputTerminal() {
  return IsConsole(STD_OUTPUT_HANDLE);
}

bool IsStandardInputInteractive() {
  return IsConsole(STD_INPUT_HANDLE);
}

int ReadTerminalKey() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!GetConsoleMode(input, &savedMode)) return -1;
  SetConsoleCtrlHandler(OnControl, TRUE);
  // Processed input stays on, so that Ctrl+C still ends the program.
  SetConsoleMode(input, savedMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  int key = ReadKeyEvent(input);
  SetConsoleMode(input, savedMode);
  SetConsoleCtrlHandler(OnControl, FALSE);
  return key;
}

void DropTerminalInput() {
  FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
}

void WriteStandardError(const std::wstring& text) {
  fflush(stdout);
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
