// The patcher program room (app/program/): the entry point (main.cpp), its command line and its
// choice of data folder. It may use every other room of app/; no room uses it (the patcher's
// end-to-end tests read its options).
//
// The patcher's command line:
//
//   patch.exe [--check] [--uninstall] [--over] [--json] [DATA_FOLDER]
//   patch.exe --help | --version
//
// Every option is optional; with none the patcher applies its patch in the data folder it finds
// (data_folder_choice.h). An argument that does not begin with "-" names the data folder: a file
// manager passes so the folder dropped onto the patch. "--" ends the options, for a folder whose
// name begins with "-". An unknown option, a second folder or an empty name is a usage error.
//
// --check, --uninstall and --json change what the run does and may be combined (--check with
// --uninstall tells whether the patch could be removed); --help and --version end the
// patcher instead of running it, and win over the others.
//
// The options are a table of switches bound to the fields of PatcherOptions; the usage and --help
// list them from the same table. A new switch is a field and a row.
#ifndef LINKPATCH_APP_PATCHER_OPTIONS_H_
#define LINKPATCH_APP_PATCHER_OPTIONS_H_

#include <string>
#include <vector>

// The exit status of a usage error: trouble, as an I/O error is (kRunFailed).
constexpr int kUsageError = 2;

struct PatcherOptions {
  bool help = false;       // --help, -h: print the help text and end
  bool version = false;    // --version, -V: print the patcher's version and end
  bool check = false;      // --check: the run's plan alone, its lines and status; nothing written
  bool uninstall = false;  // --uninstall: remove this patch through its receipt instead
  bool over = false;       // --over: install on top of installed patches (RunSetup::over)
  bool json = false;       // --json: one JSON document on standard output instead of the lines
  std::wstring folder;     // the data folder named; empty when none was
};

// Reads `arguments` (those after the program's own name) into `options`. False on a usage error,
// with `error` saying what was wrong (`unknown option "--frob"`).
bool ParsePatcherOptions(const std::vector<std::wstring>& arguments, PatcherOptions* options,
                         std::wstring* error);

// "usage: patch.exe [--check] [--json] [DATA_FOLDER]" and the line of the switches that end the
// patcher, for the program file `program`.
std::wstring PatcherUsage(const std::wstring& program);
// The --help text: the usage, where the patcher looks for the data folder, every option, the exit
// statuses.
std::wstring PatcherHelp(const std::wstring& program);

#endif  // LINKPATCH_APP_PATCHER_OPTIONS_H_
