#include "platform/held_file.h"

#include <chrono>
#include <thread>

namespace {

// Short beside the holders we wait for (a reader of the index holds it for a millisecond or
// two), long beside the cost of one open.
constexpr std::chrono::milliseconds kPause(20);

}  // namespace

bool OpenWaitingWhileHeld(const std::function<bool(CFileException*)>& open, CFileException* error) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeldFileWaitMilliseconds);
  for (;;) {
    CFileException failure;
    if (open(&failure)) return true;
    if (!failure.IsHeldByAnother() || std::chrono::steady_clock::now() >= deadline) {
      if (error) *error = failure;
      return false;
    }
    std::this_thread::sleep_for(kPause);
  }
}
