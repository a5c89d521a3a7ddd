// Win32 half of start-up: the module, its path and the command line come from the OS.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

#include <vector>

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

std::vector<std::wstring> GetAppArguments(int /*argc*/, char** /*argv*/) {
  std::vector<std::wstring> arguments;
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(words[i]);
  LocalFree(words);
  return arguments;
}

std::wstring GetAppCurrentFolder() {
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return L"";
  std::wstring folder(length, L'\0');
  DWORD got = GetCurrentDirectoryW(length, folder.data());
  if (got == 0 || got >= length) return L"";
  folder.resize(got);
  return folder;
}

void IgnoreWriteSignals() {}
