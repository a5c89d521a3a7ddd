// The patcher's console entry point.
#include "app/patch_run.h"
#include "platform/app.h"
#include "platform/console.h"
#include "platform/file_system.h"

CWinApp theApp;

int main() {
  if (!AfxWinInit(GetAppModuleHandle(), nullptr, GetAppCommandLine(), 0)) {
    ConsolePrint(L"Fatal Error: MFC initialization failed\n");
    return 1;
  }
  int status = ApplyPatches(RealFileSystem(), StandardConsole());
  ConsolePrint(L"Press Any Key...");
  ConsoleReadChar();
  return status;
}
