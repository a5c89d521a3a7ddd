// A one-line progress display on standard error for long passes over a data folder: entries done
// out of the total and bytes read. Drawn only when standard error is a terminal, at most a few
// times a second, and erased when the pass ends; otherwise it writes nothing at all, so logs and
// pipes see only the command's own lines.
#ifndef LINKPATCH_TOOLS_CLI_PROGRESS_BAR_H_
#define LINKPATCH_TOOLS_CLI_PROGRESS_BAR_H_

#include <chrono>
#include <cstdint>
#include <string>

class ProgressBar {
 public:
  // `what` names the pass ("comparing"), `totalEntries` is what Update counts towards.
  ProgressBar(std::string what, uint64_t totalEntries);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(uint64_t entriesDone, uint64_t bytesRead);

 private:
  void Draw(uint64_t entriesDone, uint64_t bytesRead);

  std::string what_;
  uint64_t total_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

#endif  // LINKPATCH_TOOLS_CLI_PROGRESS_BAR_H_
