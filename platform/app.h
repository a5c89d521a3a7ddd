// Start-up services of our framework layer: the process-wide application object, the
// initialisation call that must succeed before anything else, and what the process knows about
// itself (its module, its executable's path, its command line).
#ifndef LINKPATCH_PLATFORM_APP_H_
#define LINKPATCH_PLATFORM_APP_H_

#include <string>
#include <vector>

// The OS's handle of the running module; opaque to callers.
using AppInstance = void*;

// The application object. Exactly one is constructed, as a global, before the entry point runs.
class CWinApp {
 public:
  explicit CWinApp(const wchar_t* appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // The one application object, or null when none was constructed.
  static CWinApp* Current();
  const wchar_t* AppName() const { return appName_; }
  const wchar_t* CommandLine() const { return commandLine_; }

 private:
  friend bool AfxWinInit(AppInstance, AppInstance, const wchar_t*, int);
  const wchar_t* appName_;
  const wchar_t* commandLine_ = nullptr;
};

// Initialises the framework for the module `instance`. Fails when there is no application object,
// a second application object exists, or `instance` is null.
bool AfxWinInit(AppInstance instance, AppInstance previous, const wchar_t* commandLine, int show);

// The running module.
AppInstance GetAppModuleHandle();
// The full path of the running executable, at most `CFile::kMaxPath` - 1 characters; empty when
// the OS cannot tell or the path is longer.
std::wstring GetAppModulePath();
// The process's command line as one string.
const wchar_t* GetAppCommandLine();
// The arguments after the program's own name, as `main` was given them. On POSIX systems each is
// argv's bytes (utf8.h keeps bytes that are not UTF-8); on Windows they come from the wide command
// line, split by CommandLineToArgvW, since the narrow argv loses every character outside the
// code page (a folder named in another script, say).
std::vector<std::wstring> GetAppArguments(int argc, char** argv);
// The full path of the current folder; empty when the OS cannot tell.
std::wstring GetAppCurrentFolder();
// Makes a write to a pipe whose reader has gone, or past the process's file-size limit, fail
// like any other failed write, reported by whoever made it, instead of ending the process at once
// by a signal (SIGPIPE, SIGXFSZ) in the middle of whatever it was doing. Nothing to do on Windows,
// where such writes only fail.
void IgnoreWriteSignals();
// Makes standard output carry bytes unchanged (Windows' C runtime turns "\n" into "\r\n" in
// text mode); for a program that writes a file's bytes there. Nothing to do on POSIX systems.
void SetStandardOutputBinary();

#endif  // LINKPATCH_PLATFORM_APP_H_
