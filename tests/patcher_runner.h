// Runs a built patcher as a player would: in a data folder, with a key press on standard input.
//
// The stub is the native build by default. LINKPATCH_STUB names another one (the Windows build),
// and LINKPATCH_RUNNER a program to start it with (e.g. "wine"); LINKPATCH_CRLF=1 says that the
// patcher's console output ends its lines with "\r\n" (a Windows program in text mode).
#ifndef LINKPATCH_TESTS_PATCHER_RUNNER_H_
#define LINKPATCH_TESTS_PATCHER_RUNNER_H_

#include <string>
#include <vector>

struct RunResult {
  int exitStatus = -1;  // -1 when the process did not exit normally
  int signal = 0;       // the signal that ended it, when one did
  std::string output;   // standard output, exactly as written
  // Standard error, exactly as written (the runner's too, e.g. wine's own messages). It is also
  // passed on to the test's standard error, so nothing a program reports there is lost.
  std::string errors;
  // What the process (and its runner, when LINKPATCH_RUNNER is set) used, from wait4(). The peak
  // resident set counts what the forked child held before exec: use RunMeasured for a true one.
  double userSeconds = 0;
  double systemSeconds = 0;
  long peakRssKiB = 0;
};

// How `result` ended, for a failure message: its exit status (or that it did not exit normally)
// and what it wrote to standard error.
std::string Outcome(const RunResult& result);

// The patcher stub the tests append patch blocks to.
std::string PatcherStubPath();

// True when `program` is a Windows program (the build run under wine).
bool IsWindowsProgram(const std::string& program);
// True when the stub is a Windows program.
bool PatcherIsWindowsProgram();
// `path` (absolute, no symbolic links) as a Windows program under wine names it, on drive Z:
// ("Z:\\tmp\\..."); unchanged when `windows` is false.
std::string ProgramPath(const std::string& path, bool windows);
// The length of `path` as the patcher names it.
size_t PatcherPathLength(const std::string& path);
// A helper program of the tests built for Windows beside the stub, e.g. "hold_file".
std::string WindowsHelperPath(const std::string& name);

// How long the tests wait for a program they started: for a line of its output, for the end of
// its output and for its exit. Far beyond any run of the suite on a slow, loaded machine (the
// longest take a few minutes under a sanitizer), so only a hang reaches it; the program is then
// killed and the test fails, naming the program and what it waited for.
constexpr int kProgramBoundSeconds = 900;

// `program` (with LINKPATCH_RUNNER in front when set and `useRunner`) running in `folder`, its
// standard input and output connected to us, in a process group of its own (so that a hung run
// is killed with whatever it started). The destructor finishes it.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& folder, bool useRunner = true);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // Writes `text` to its standard input and closes it; later calls do nothing.
  void Write(const std::string& text);
  // The next line of its standard output, with its line break; shorter at end of output, or
  // when no line came within kProgramBoundSeconds (a test failure).
  std::string ReadLine();
  // Closes its input, reads the rest of its output and waits for it to exit; after
  // kProgramBoundSeconds it is killed and the test fails (exitStatus -1).
  RunResult Finish();
  int Pid() const { return pid_; }

 private:
  // Kills the process group after a bound ran out while waiting for `what`.
  void GiveUp(const std::string& what);

  std::string name_;  // the program, for the failure messages
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;  // a file without a name that holds its standard error
};

// Runs `program` (with LINKPATCH_RUNNER in front when set) in `folder`, feeding `input`.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const std::string& input = "\n");
// The same for a program of this build (the authors' tool), never with LINKPATCH_RUNNER.
RunResult RunNativeProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& folder, const std::string& input = "");
// RunProgram through `probe` (the peak_rss program of tests/): peakRssKiB is then the program's
// own peak resident set plus the probe's small constant share, or -1 when it is unknown.
// `useRunner` false: never with LINKPATCH_RUNNER (a program of this build).
RunResult RunMeasured(const std::string& probe, const std::string& program,
                      const std::vector<std::string>& arguments, const std::string& folder,
                      const std::string& input = "\n", bool useRunner = true);
// The "Processing patch" lines of a run's output, without their line breaks.
std::vector<std::string> RecordLines(const std::string& output);
// LINKPATCH_RUNNER's words, e.g. {"wine"}; empty when it is not set.
std::vector<std::string> RunnerWords();
// `text` (with "\n" line ends) as the patcher under test writes it.
std::string ConsoleText(const std::string& text);
// `text` with "\r\n" line ends, as a Windows console program in text mode writes it.
std::string WindowsText(const std::string& text);
RunResult RunPatcher(const std::string& patchPath, const std::string& folder,
                     const std::string& input = "\n");

#endif  // LINKPATCH_TESTS_PATCHER_RUNNER_H_
