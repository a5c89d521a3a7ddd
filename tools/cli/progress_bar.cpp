/*
 * Redraws one line in place on standard error, each time starting with a carriage return. Draw
 * sets drawn_, which Update reads to let the first call through at once and the destructor reads
 * to erase only what was shown.
 */
#include "tools/cli/progress_bar.h"

#include <cinttypes>
#include <cstdio>

#include "platform/terminal.h"

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(125);

}  // namespace

ProgressBar::ProgressBar(std::string what, uint64_t totalEntries)
    : what_(std::move(what)), total_(totalEntries), enabled_(IsStandardErrorTerminal()) {}

ProgressBar::~ProgressBar() {
  if (drawn_) std::fprintf(stderr, "\r%*s\r", 79, "");
}

void ProgressBar::Update(uint64_t entriesDone, uint64_t bytesRead) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  // The call that reaches the total skips the wait, so the finished count is shown.
  if (drawn_ && now - last_ < kRedrawInterval && entriesDone < total_) return;
  last_ = now;
  Draw(entriesDone, bytesRead);
}

void ProgressBar::Draw(uint64_t entriesDone, uint64_t bytesRead) {
  // An empty pass shows a full bar instead of dividing by zero; 15 of 60 entries fill 15 * 30 / 60
  // = 7 cells.
  int filled = total_ ? static_cast<int>(entriesDone * kBarWidth / total_) : kBarWidth;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  std::fprintf(stderr, "\r%s [%s] %" PRIu64 "/%" PRIu64 " entries, %.1f MiB read", what_.c_str(),
               bar.c_str(), entriesDone, total_, bytesRead / 1048576.0);
  std::fflush(stderr);
  drawn_ = true;
}
