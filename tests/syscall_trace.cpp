/*
 * Runs the patcher under strace, either to list its system calls or to tamper with one of them.
 * TraceSyscalls logs a clean run to a temporary file and parses each line into a name, a running
 * count for that name and a path. That name and count are what an injection string for RunInjected
 * needs to hit the same call in a second run. Both build their command line through
 * StraceArguments.
 */
#include "tests/syscall_trace.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "tests/fixtures.h"

namespace {

std::string Join(const std::vector<std::string>& words, char separator) {
  std::string out;
  for (const std::string& word : words)
    out += (out.empty() ? "" : std::string(1, separator)) + word;
  return out;
}

}  // namespace

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> StraceArguments(const std::vector<std::string>& options,
                                         const std::string& patchPath) {
  const char* asan = getenv("ASAN_OPTIONS");
  // The leak setting goes after the caller's own options, because a later sanitizer flag overrides
  // an earlier one.
  std::vector<std::string> arguments = {
      "-qq", "-E", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(patchPath);
  return arguments;
}

std::vector<SyscallPoint> TraceSyscalls(const std::string& patchPath, const std::string& folder,
                                        const std::vector<std::string>& syscalls) {
  std::string work = MakeTempFolder("trace");
  std::string log = work + "/strace.log";
  RunResult run = RunProgram(
      "strace", StraceArguments({"-y", "-o", log, "-e", "trace=" + Join(syscalls, ',')}, patchPath),
      folder);
  std::ifstream in(log);
  // Both failure signs are tested before parsing, and the temporary folder is removed on this path
  // too.
  if (run.exitStatus < 0 || !in) {
    RemoveFolder(work);
    throw std::runtime_error("strace did not run the patcher (is strace installed?)");
  }
  // e.g. write(5</tmp/linkpatch-crash-x/LINKDATA1.BIN>, "...", 33792) = 33792
  static const std::regex kCall(R"(^([a-z0-9_]+)\((?:(-?\d+)(?:<([^>]*)>)?)?)");
  std::vector<SyscallPoint> points;
  std::vector<std::pair<std::string, uint32_t>> counts;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch match;
    // Lines that don't start with a call, such as signal notices, are passed over.
    if (!std::regex_search(line, match, kCall)) continue;
    std::string name = match[1];
    uint32_t occurrence = 0;
    for (auto& count : counts) {
      if (count.first == name) occurrence = ++count.second;
    }
    // Counts start at 1, so 0 still means the name is new.
    if (occurrence == 0) counts.push_back({name, occurrence = 1});
    points.push_back({name, occurrence, match[3]});
  }
  RemoveFolder(work);
  return points;
}

RunResult RunInjected(const std::string& patchPath, const std::string& folder,
                      const std::string& injection, int timeoutSeconds) {
  // Only traced calls can be tampered with; the trace itself is not needed.
  std::string syscall = injection.substr(0, injection.find(':'));
  // timeout sends KILL, which the traced program cannot catch or ignore.
  std::vector<std::string> arguments = {"-s", "KILL", std::to_string(timeoutSeconds), "strace"};
  for (const std::string& argument : StraceArguments(
           {"-o", "/dev/null", "-e", "trace=" + syscall, "-e", "inject=" + injection}, patchPath))
    arguments.push_back(argument);
  return RunProgram("timeout", arguments, folder);
}
