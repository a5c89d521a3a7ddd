/*
 * Builds the values that carry a stop and its lines up to the command. The stopping factories end
 * in the private constructor, which sets stop_, so even Exit(kExitOk) is not ok().
 */
#include "tools/cli/result.h"

#include <cstdio>

Result::Result(int status, std::vector<std::string> lines)
    : stop_(true), status_(status), lines_(std::move(lines)) {}

Result Result::Exit(int status) {
  return Result(status, {});
}

Result Result::No(const std::string& file, const std::string& reason) {
  return Result(kExitNo, {"linkpatch-tool: " + file + ": " + reason});
}

Result Result::Trouble(const std::string& file, const std::string& reason) {
  return No(file, reason).WithStatus(kExitTrouble);
}

Result Result::Failure(const std::string& error) {
  return Result(kExitTrouble, {"linkpatch-tool: " + error});
}

Result Result::Usage(const std::string& command, const std::string& problem) {
  return Result(kExitUsage, {"linkpatch-tool " + command + ": " + problem,
                             "(see linkpatch-tool " + command + " --help)"});
}

Result Result::WithStatus(int status) const {
  Result result = *this;
  result.status_ = status;
  return result;
}

Result Result::And(const Result& more) const {
  Result result = more.stop_ ? more : *this;
  // When `more` stops, the copy starts with its lines, so they are replaced by this result's
  // before being appended; otherwise they would appear twice. No("a", "one").And(Trouble("b",
  // "two")) ends with status 2 and the line for a before the line for b.
  result.lines_ = lines_;
  result.lines_.insert(result.lines_.end(), more.lines_.begin(), more.lines_.end());
  return result;
}

int PrintResult(const Result& result) {
  for (const std::string& line : result.lines()) std::fprintf(stderr, "%s\n", line.c_str());
  return result.status();
}
