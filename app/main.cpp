// The patcher's console entry point: start-up, the command line, the data folder, the run, the
// key wait.
#include <string>

#include "app/data_folder_choice.h"
#include "app/patch_run.h"
#include "app/patcher_options.h"
#include "platform/app.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

CWinApp theApp;

namespace {

// The name the player knows the patch by: its own file's ("MyMod.exe"), never a fixed one.
std::wstring ProgramName() {
  std::wstring name = FileNameOf(GetAppModulePath());
  return name.empty() ? L"linkpatch" : name;
}

// "Press Any Key..." ends every run; the key is waited for only when someone can press one. A
// program that drives the patcher through a pipe or a file gets its status at once.
void KeyWait() {
  ConsolePrint(L"Press Any Key...");
  if (IsStandardInputInteractive()) ConsoleReadChar();
}

// Help or version text that did not reach standard output is trouble.
int Finish(int status, const std::wstring& program) {
  if (!StandardOutputFailed()) return status;
  WriteStandardError(program + L": can't write standard output; what it printed was lost\n");
  return kRunFailed;
}

// A run whose lines did not all reach standard output still did what its status says: a mod
// manager that closed the pipe early must not take an applied patch for a failed one.
int FinishRun(int status, const std::wstring& program) {
  if (StandardOutputFailed())
    WriteStandardError(program + L": can't write standard output; what it printed was lost\n");
  return status;
}

int RunPatch(const PatcherOptions& options, const std::wstring& program) {
  std::wstring self = GetAppModulePath();
  DataFolderChoice choice =
      ChooseDataFolder(RealFileSystem(), options.folder, GetAppCurrentFolder(), FolderOfPath(self));
  if (choice.result == FolderChoice::kNotAFolder) {
    // Something other than a folder dropped onto the patch: the player reads why before the
    // window closes.
    WriteStandardError(DataFolderHint(choice, program));
    KeyWait();
    return kUsageError;
  }
  RunSetup setup(RealFileSystem(), StandardConsole());
  setup.folder = choice.folder;
  // Where no folder holds the files, the hint below says all there is to say.
  if (choice.result != FolderChoice::kNotFound) setup.errors = &StandardErrorConsole();
  int status = ApplyPatchesFrom(setup, self.c_str());
  if (choice.result == FolderChoice::kNotFound) WriteStandardError(DataFolderHint(choice, program));
  KeyWait();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  IgnoreWriteSignals();
  if (!AfxWinInit(GetAppModuleHandle(), nullptr, GetAppCommandLine(), 0)) {
    ConsolePrint(L"Fatal Error: MFC initialization failed\n");
    return 1;
  }
  std::wstring program = ProgramName();
  PatcherOptions options;
  std::wstring error;
  if (!ParsePatcherOptions(GetAppArguments(argc, argv), &options, &error)) {
    WriteStandardError(program + L": " + error + L"\n" + PatcherUsage(program));
    return kUsageError;
  }
  if (options.help) {
    ConsolePrint(L"%ls", PatcherHelp(program).c_str());
    return Finish(0, program);
  }
  if (options.version) {
    ConsolePrint(L"%ls\n", L"linkpatch " LINKPATCH_VERSION);
    return Finish(0, program);
  }
  return FinishRun(RunPatch(options, program), program);
}
