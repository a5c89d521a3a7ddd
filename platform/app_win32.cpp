// Win32 half of start-up: the module, its path and the command line come from the OS.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "platform/app.h"
#include "platform/file.h"

AppInstance GetAppModuleHandle() {
  return GetModuleHandleW(nullptr);
}

std::wstring GetAppModulePath() {
  wchar_t buffer[CFile::kMaxPath];
  DWORD length = GetModuleFileNameW(nullptr, buffer, CFile::kMaxPath);
  // A path that does not fit comes back cut to the buffer's length: never use a cut path.
  if (length == 0 || length >= CFile::kMaxPath) return L"";
  return std::wstring(buffer, length);
}

const wchar_t* GetAppCommandLine() {
  return GetCommandLineW();
}

void SetStandardOutputBinary() {
  _setmode(_fileno(stdout), _O_BINARY);
}
