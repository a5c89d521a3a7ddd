// Windows: the temporary files are removed at exit (atexit) and on a console event (Ctrl+C,
// Ctrl+Break, the console closing), from the thread the system starts for it; the handler then
// lets the event end the program as it would have. A temporary file is open while it is written;
// it is made with kModeCreateNew, which lets it be removed meanwhile (file_win32.cpp).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdlib>

#include "platform/file.h"
#include "platform/temporary_files.h"

namespace {

TemporaryFileTable<wchar_t, 32, CFile::kMaxPath> table;

void RemoveAll() {
  table.RemoveAll(0, [](const wchar_t* path) { DeleteFileW(path); });
}

BOOL WINAPI OnConsoleEvent(DWORD) {
  RemoveAll();
  return FALSE;  // the next handler, the system's at last, ends the program
}

void SetUpRemoval() {
  std::atexit(RemoveAll);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace

void AddTemporaryFile(const std::wstring& path) {
  static const bool setUp = (SetUpRemoval(), true);
  (void)setUp;
  table.Add(path);
}

void DropTemporaryFile(const std::wstring& path) {
  table.Drop(path);
}
