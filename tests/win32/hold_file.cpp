// A second program holding a file open, for the end-to-end tests of the Windows build.
//
//   hold_file.exe exclusive|shared FILE
//
// Opens FILE for reading, with no sharing ("exclusive") or letting others read and write it
// ("shared"), writes "held\n" to standard output, keeps the file open until a byte arrives on
// standard input (or it closes), then exits. It calls the OS directly, not the patcher's file
// class, so that it shows what the patcher asks of the OS rather than repeating it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

namespace {

void Say(const std::string& text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 3) {
    Say("usage: hold_file.exe exclusive|shared FILE\n");
    return 2;
  }
  std::wstring mode = argv[1];
  DWORD share = mode == L"shared" ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
  if (mode != L"shared" && mode != L"exclusive") {
    Say("unknown mode\n");
    return 2;
  }
  HANDLE file = CreateFileW(argv[2], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Say("can't open the file: error " + std::to_string(GetLastError()) + "\n");
    return 1;
  }
  Say("held\n");
  char byte;
  DWORD got;
  ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr);
  CloseHandle(file);
  return 0;
}
