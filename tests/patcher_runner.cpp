/*
 * Runs programs for the tests as child processes and gathers their output, error text, way of
 * ending and resource use. BackgroundProgram carries the process work: its constructor starts the
 * child, Write() hands over the input and closes it, and Finish() drains the output, reaps the
 * child and fills a RunResult. The Run functions go through those steps in that order and differ
 * in what they put in front of the program. The environment settings are read at each use, so a
 * change takes effect with the next call.
 */
#include "tests/patcher_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// Only spaces separate words and there is no quoting, so a path with a space in it comes apart.
// Repeated spaces give no empty words, as a word is kept only when j > i.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(' ', i);
    if (j == std::string::npos) j = text.size();
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return words;
}

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline() {
  return Clock::now() + std::chrono::seconds(kProgramBoundSeconds);
}

// Waits until `fd` has something to read (or its end) or `deadline` passes; false then.
bool WaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // poll() takes a negative timeout as no limit, so a deadline that has passed must return here.
    // After EINTR the loop works out the time left afresh.
    if (left.count() <= 0) return false;
    struct pollfd ready = {fd, POLLIN, 0};
    int got = poll(&ready, 1, static_cast<int>(left.count()));
    if (got > 0) return true;
    if (got < 0 && errno != EINTR) return true;  // read() then says what is wrong
  }
}

// Reads the whole file `fd` from its start, passes it on to our standard error, and closes it.
std::string TakeErrors(int fd) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    // pread() takes its own offset: the child wrote through the same open file, which left the
    // shared file position behind its text.
    ssize_t got = pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  close(fd);
  if (!text.empty()) {
    ssize_t ignored = write(2, text.data(), text.size());
    (void)ignored;
  }
  return text;
}

}  // namespace

std::string Outcome(const RunResult& result) {
  std::string text;
  // The last wording is for a run Finish() had to kill: it reports exit status -1 and signal 0.
  if (result.exitStatus >= 0)
    text = "exit status " + std::to_string(result.exitStatus);
  else if (result.signal != 0)
    text = std::string("ended by signal ") + std::to_string(result.signal) + " (" +
           strsignal(result.signal) + ")";
  else
    text = "did not exit by itself";
  return text + ", standard error \"" + result.errors + "\"";
}

std::string PatcherStubPath() {
  std::string stub = Env("LINKPATCH_STUB");
  // A variable set to nothing counts as unset.
  return stub.empty() ? std::string(LINKPATCH_BINARY) : stub;
}

bool IsWindowsProgram(const std::string& program) {
  char magic[2] = {};
  int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // "MZ" opens every DOS and Windows executable. A file shorter than two bytes, like one that
  // cannot be opened, counts as not Windows.
  bool windows = read(fd, magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
  close(fd);
  return windows;
}

bool PatcherIsWindowsProgram() {
  return IsWindowsProgram(PatcherStubPath());
}

std::string ProgramPath(const std::string& path, bool windows) {
  if (!windows) return path;
  std::string converted = "Z:" + path;
  for (char& c : converted) {
    if (c == '/') c = '\\';
  }
  return converted;
}

size_t PatcherPathLength(const std::string& path) {
  // For a Windows stub the drive prefix adds two: "/tmp/a.exe" counts 12 there and 10 for a native
  // one.
  return ProgramPath(path, PatcherIsWindowsProgram()).size();
}

std::string WindowsHelperPath(const std::string& name) {
  std::string stub = PatcherStubPath();
  size_t slash = stub.find_last_of('/');
  return (slash == std::string::npos ? std::string(".") : stub.substr(0, slash)) + "/" + name +
         ".exe";
}

BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const std::string& folder, bool useRunner) {
  std::vector<std::string> words;
  if (useRunner) words = RunnerWords();
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, which must not change from here until the child has
  // called execvp().
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  name_ = program;

  // A write to a program that has exited must fail, not end the tests.
  signal(SIGPIPE, SIG_IGN);
  // Close-on-exec: a program started while this one runs must not hold its pipes open.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  // Standard error goes to a file, not a pipe: nobody has to read it while the program runs, so a
  // program that writes much there can never stall on it.
  char errorsPath[] = "/tmp/linkpatch-errors-XXXXXX";
  errors_ = mkostemp(errorsPath, O_CLOEXEC);
  if (errors_ < 0) throw std::runtime_error("mkostemp failed");
  // The file lives on without its name while a descriptor is open, so nothing is left behind in
  // /tmp however the tests end.
  unlink(errorsPath);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    // Copies made by dup2() do not inherit close-on-exec, so 0, 1 and 2 survive execvp() while the
    // originals close.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(errors_, 2);
    // The folder changes before the program starts, so a relative program path with a slash is
    // resolved from `folder`. _exit() keeps the child from running the test process's exit
    // handlers or flushing its copied buffers.
    if (chdir(folder.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // GiveUp() signals the group by this number, so it has to exist before the constructor returns.
  setpgid(pid_, pid_);  // (either side may come first)
  close(in[0]);
  // While we held this write end ourselves, reading output_ would never reach its end.
  close(out[1]);
  input_ = in[1];
  output_ = out[0];
}

BackgroundProgram::~BackgroundProgram() {
  // Finish() sets pid_ to -1, so a run already finished is not waited for again.
  if (pid_ > 0) Finish();
}

void BackgroundProgram::Write(const std::string& text) {
  if (input_ < 0) return;
  if (!text.empty()) {
    // A program that exits without reading its input still leaves its output to tell.
    ssize_t ignored = write(input_, text.data(), text.size());
    (void)ignored;
  }
  close(input_);
  input_ = -1;
}

// Reads byte by byte so that nothing past the line break is taken from the pipe; the next
// ReadLine() or Finish() gets it. One deadline covers the whole line.
std::string BackgroundProgram::ReadLine() {
  std::string line;
  const Clock::time_point deadline = Deadline();
  char c;
  while (line.empty() || line.back() != '\n') {
    if (!WaitReadable(output_, deadline)) {
      GiveUp("a line of its output (it gave \"" + line + "\")");
      break;
    }
    ssize_t got = read(output_, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    line.push_back(c);
  }
  return line;
}

void BackgroundProgram::GiveUp(const std::string& what) {
  ADD_FAILURE() << name_ << " (pid " << pid_ << ") was still running after " << kProgramBoundSeconds
                << " s, the test waiting for " << what << ": killed with the processes it started";
  // A negative number addresses the whole process group.
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
}

RunResult BackgroundProgram::Finish() {
  // A program still waiting for input sees its end here and can go on to exit.
  Write("");
  RunResult result;
  const Clock::time_point deadline = Deadline();
  bool hung = false;
  char buffer[65536];
  // Drained before the wait: a child blocked on a full pipe would never exit. The end comes once
  // every process holding the write end has closed it, those the program started included.
  for (;;) {
    if (!WaitReadable(output_, deadline)) {
      GiveUp("the end of its output");
      hung = true;
      break;
    }
    ssize_t got = read(output_, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.output.append(buffer, static_cast<size_t>(got));
  }
  close(output_);
  output_ = -1;
  // Its output ends as it exits, or a moment before: the pause between looks stays short.
  int status = 0;
  struct rusage usage = {};
  useconds_t pause = 100;
  for (;;) {
    // Polls so that the deadline can still be checked; once the child was killed, a blocking wait
    // is enough.
    pid_t done = wait4(pid_, &status, hung ? 0 : WNOHANG, &usage);
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (done == 0 && Clock::now() >= deadline) {
      GiveUp("its exit (its output had ended)");
      hung = true;
      continue;
    }
    usleep(pause);
    // Doubles from 100 to 3200 microseconds, then stays at 5000.
    pause = std::min<useconds_t>(pause * 2, 5000);
  }
  pid_ = -1;
  // Taken only after the wait, when the child can add no more to it.
  result.errors = TakeErrors(errors_);
  errors_ = -1;
  // After a hang `status` would show our own SIGKILL, so neither field is taken from it.
  result.exitStatus = !hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = !hung && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.userSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
  result.systemSeconds = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  result.peakRssKiB = usage.ru_maxrss;
  return result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const std::string& input) {
  BackgroundProgram run(program, arguments, folder);
  run.Write(input);
  return run.Finish();
}

RunResult RunMeasured(const std::string& probe, const std::string& program,
                      const std::vector<std::string>& arguments, const std::string& folder,
                      const std::string& input, bool useRunner) {
  char peakPath[] = "/tmp/linkpatch-peak-XXXXXX";
  int fd = mkstemp(peakPath);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  std::vector<std::string> words = {peakPath};
  std::vector<std::string> runner;
  if (useRunner) runner = RunnerWords();
  words.insert(words.end(), runner.begin(), runner.end());
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The runner already stands behind the probe, as in: probe, peakPath, wine, program. Adding it
  // here too would start the probe itself under it.
  BackgroundProgram run(probe, words, folder, /*useRunner=*/false);
  run.Write(input);
  RunResult result = run.Finish();
  std::ifstream peak(peakPath);
  // Replaces the figure from Finish(), which is about the probe. A probe that failed early leaves
  // the file empty, which gives -1.
  if (!(peak >> result.peakRssKiB)) result.peakRssKiB = -1;
  unlink(peakPath);
  return result;
}

RunResult RunNativeProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& folder, const std::string& input) {
  BackgroundProgram run(program, arguments, folder, /*useRunner=*/false);
  run.Write(input);
  return run.Finish();
}

std::vector<std::string> RecordLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    // getline() removes only the "\n", so a Windows program's lines still end in "\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Processing patch", 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> RunnerWords() {
  return SplitWords(Env("LINKPATCH_RUNNER"));
}

std::string ConsoleText(const std::string& text) {
  return Env("LINKPATCH_CRLF") == "1" ? WindowsText(text) : text;
}

// Expects bare "\n" line ends: "a\nb" becomes "a\r\nb", but an existing "\r\n" would get a second
// "\r".
std::string WindowsText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

RunResult RunPatcher(const std::string& patchPath, const std::string& folder,
                     const std::string& input) {
  return RunProgram(patchPath, {}, folder, input);
}
