#include "tests/patcher_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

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

// Runs the command line `words` in `folder`, feeding `input`.
RunResult RunWords(std::vector<std::string> words, const std::string& folder,
                   const std::string& input) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    // The child may exit without reading; its output still tells.
  }
  close(in[1]);

  RunResult result;
  char buffer[65536];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.output.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  int status = 0;
  struct rusage usage = {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.userSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
  result.systemSeconds = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  result.peakRssKiB = usage.ru_maxrss;
  return result;
}

std::vector<std::string> CommandWords(const std::string& program,
                                      const std::vector<std::string>& arguments) {
  std::vector<std::string> words = SplitWords(Env("LINKPATCH_RUNNER"));
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

}  // namespace

std::string PatcherStubPath() {
  std::string stub = Env("LINKPATCH_STUB");
  return stub.empty() ? std::string(LINKPATCH_BINARY) : stub;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const std::string& input) {
  return RunWords(CommandWords(program, arguments), folder, input);
}

RunResult RunMeasured(const std::string& probe, const std::string& program,
                      const std::vector<std::string>& arguments, const std::string& folder,
                      const std::string& input) {
  char peakPath[] = "/tmp/linkpatch-peak-XXXXXX";
  int fd = mkstemp(peakPath);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  std::vector<std::string> words = {probe, peakPath};
  std::vector<std::string> command = CommandWords(program, arguments);
  words.insert(words.end(), command.begin(), command.end());
  RunResult result = RunWords(words, folder, input);
  std::ifstream peak(peakPath);
  if (!(peak >> result.peakRssKiB)) result.peakRssKiB = -1;
  unlink(peakPath);
  return result;
}

std::string ConsoleText(const std::string& text) {
  if (Env("LINKPATCH_CRLF") != "1") return text;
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
