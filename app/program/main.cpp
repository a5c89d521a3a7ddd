// The patcher's console entry point: start-up, the command line, the data folder, the run (or its
// plan alone, --check), its lines or its JSON document (--json), the key wait.
#include <string>

#include "app/patch/patch_identity.h"
#include "app/program/data_folder_choice.h"
#include "app/program/patcher_options.h"
#include "app/receipts/receipt_removal.h"
#include "app/receipts/receipt_store.h"
#include "app/run/patch_run.h"
#include "app/run/run_report_json.h"
#include "platform/app.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "platform/utf8.h"

CWinApp theApp;

namespace {

// The name the player knows the patch by: its own file's ("MyMod.exe"), never a fixed one.
std::wstring ProgramName() {
  std::wstring name = FileNameOf(GetAppModulePath());
  return name.empty() ? L"linkpatch" : name;
}

// "Press Any Key..." ends every run; the key is waited for only when someone can press one. A
// program that drives the patcher through a pipe or a file gets its status at once. What was
// typed before (the Enter after a U or an O, a key pressed while the run went on) is dropped
// first: only a key pressed once the result is on screen closes the window.
void KeyWait() {
  ConsolePrint(L"Press Any Key...");
  if (!IsStandardInputInteractive()) return;
  ConsoleDropPendingInput();
  ConsoleReadKey();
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

// The run's document on standard output. Every character beyond ASCII is escaped, so the
// document reads the same whatever a wide console makes of other characters.
void PrintRunJson(const RunReport& report, const PatcherOptions& options,
                  const std::wstring& folder) {
  std::wstring named = folder.empty() ? GetAppCurrentFolder() : folder;
  nlohmann::ordered_json document = RunReportJson(report, options.check, WideToUtf8(named));
  std::string text = document.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  ConsolePrint(L"%ls\n", Utf8ToWide(text).c_str());
}

// --uninstall: this patch taken back through its receipt (with --check, only whether it could be).
int UninstallHere(const PatcherOptions& options, const std::wstring& folder) {
  std::wstring self = GetAppModulePath();
  FileSystem& files = RealFileSystem();
  int status = kRunRefused;
  std::wstring line, why;
  uint32_t number = 0;
  nlohmann::ordered_json identity;
  try {
    CFile patch;
    CFileException error;
    if (!patch.Open(files, self.c_str(), CFile::kModeRead | CFile::kShareDenyNone, &error))
      throw error;
    ContentHash hash;
    if (ReadPatchIdentity(patch, &hash)) identity = HashHex(hash);
    number = FindInstallOf(files, folder, patch, &why);
    if (!number) {
      line = L"Nothing was changed: " + why + L".";
    } else if (options.check) {
      ReceiptStore store(files, folder);
      size_t r = store.ByNumber(number);
      std::wstring stale;
      if (r != SIZE_MAX) {
        bool refused = store.Stale(r, &stale);
        status = refused ? kRunRefused : kRunSucceeded;
        line = refused ? L"This patch cannot be removed: its receipt is stale (" + stale + L")."
                       : L"This patch is installed here and can be removed (receipt " +
                             std::to_wstring(number) + L").";
      }
    } else {
      RemovalReport removal = RemoveReceipt(files, folder, number);
      status = ExitStatusOf(removal.status);
      line = Utf8ToWide(removal.line);
    }
  } catch (const CFileException& error) {
    status = kRunFailed;
    line = error.Describe() + L". Nothing was changed.";
  }
  if (options.json) {
    nlohmann::ordered_json document = NewJsonDocument();
    document["folder"] = WideToUtf8(folder.empty() ? GetAppCurrentFolder() : folder);
    document["uninstall"] = true;
    document["check"] = options.check;
    document["identity"] = identity;
    document["receipt"] = number;
    document["status"] = status;
    document["line"] = WideToUtf8(line);
    std::string text =
        document.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    ConsolePrint(L"%ls\n", Utf8ToWide(text).c_str());
  } else {
    ConsolePrint(L"%ls\n", line.c_str());
    KeyWait();
  }
  return status;
}

// A hashed patch found wholly applied where its receipt is: the player is told, and at a console
// may remove it with one key (any other leaves it). True when it was offered (the key wait done).
// The run was refused only for records whose bytes are, under installed patches, the ones the
// patch was made for, and someone at a console can agree to go on top of them.
bool MayGoOver(const RunReport& report) {
  if (report.status != kRunRefused || !report.compared || !IsStandardInputInteractive())
    return false;
  bool any = false;
  for (const RecordReport& record : report.records) {
    if (record.state == PlannedState::kRefused) return false;
    if (record.state == PlannedState::kChanged) {
      if (!record.overInstalled) return false;
      any = true;
    }
  }
  return any;
}

// With --check (`mayAsk` false) it only says so, as the run would without a console.
bool OfferRemoval(const RunReport& report, const std::wstring& folder, bool mayAsk, int* status) {
  if (report.status != kRunSucceeded || !report.compared || report.records.empty()) return false;
  for (const RecordReport& record : report.records)
    if (record.state != PlannedState::kAlreadyApplied) return false;
  std::wstring why;
  uint32_t number = 0;
  try {
    CFile patch;
    std::wstring self = GetAppModulePath();
    if (!patch.Open(RealFileSystem(), self.c_str(), CFile::kModeRead | CFile::kShareDenyNone))
      return false;
    number = FindInstallOf(RealFileSystem(), folder, patch, &why);
  } catch (const CFileException&) {
    return false;
  }
  if (!number) return false;
  if (!mayAsk || !IsStandardInputInteractive()) {
    ConsolePrint(L"This patch is installed here: run it with --uninstall to remove it.\n");
    return false;
  }
  ConsolePrint(L"This patch is installed here. Press U to remove it, any other key to leave it: ");
  int key = ConsoleReadKey();
  // The key is not echoed: the question's line ends here, whatever the answer.
  ConsolePrint(L"\n");
  if (key != 'u' && key != 'U') return true;
  RemovalReport removal = RemoveReceipt(RealFileSystem(), folder, number);
  ConsolePrint(L"%ls\n", Utf8ToWide(removal.line).c_str());
  *status = ExitStatusOf(removal.status);
  KeyWait();
  return true;
}

int RunHere(const PatcherOptions& options, const std::wstring& program) {
  std::wstring self = GetAppModulePath();
  DataFolderChoice choice =
      ChooseDataFolder(RealFileSystem(), options.folder, GetAppCurrentFolder(), FolderOfPath(self));
  if (choice.result == FolderChoice::kNotAFolder) {
    // Something other than a folder dropped onto the patch: the player reads why before the
    // window closes. A script asking for JSON gets none: there was no run to tell of.
    WriteStandardError(DataFolderHint(choice, program));
    if (!options.json) KeyWait();
    return kUsageError;
  }
  if (options.uninstall) return UninstallHere(options, choice.folder);
  // With --json the run prints nothing while it runs; its lines are in the document.
  CapturedConsole captured;
  RunSetup setup(RealFileSystem(),
                 options.json ? static_cast<Console&>(captured) : StandardConsole());
  setup.folder = choice.folder;
  setup.planOnly = options.check;
  setup.over = options.over;
  // Where no folder holds the files, the hint below says all there is to say.
  if (choice.result != FolderChoice::kNotFound) setup.errors = &StandardErrorConsole();
  RunReport report = RunPatch(setup, self.c_str());
  if (!options.json && !options.check && !options.over && MayGoOver(report)) {
    // At a console the player may agree to go on top of the installed patches: the run is made
    // again with that, over the same held-again folder, deciding everything anew.
    ConsolePrint(
        L"This patch was made for the files under the installed patches named above. Press O to "
        L"install it on top of them, any other key to leave the files as they are: ");
    int key = ConsoleReadKey();
    ConsolePrint(L"\n");
    if (key == 'o' || key == 'O') {
      setup.over = true;
      report = RunPatch(setup, self.c_str());
    }
  }
  // A plan prints nothing itself: its lines are exactly those the whole run would print.
  if (options.check && !options.json) {
    for (const std::string& line : report.lines) ConsolePrint(L"%ls\n", Utf8ToWide(line).c_str());
  }
  if (choice.result == FolderChoice::kNotFound) WriteStandardError(DataFolderHint(choice, program));
  int status = report.status;
  if (options.json) {
    PrintRunJson(report, options, choice.folder);
  } else if (!OfferRemoval(report, choice.folder, !options.check, &status)) {
    KeyWait();
  }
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
  return FinishRun(RunHere(options, program), program);
}
