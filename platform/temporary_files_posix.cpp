// POSIX: the temporary files are removed at exit (atexit) and on SIGINT and SIGTERM, from the
// signal handler, which then lets the signal end the program as it would have.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/temporary_files.h"
#include "platform/utf8.h"

namespace {

// A path in UTF-8 takes up to 4 bytes a character, and paths of kMaxPath characters are refused.
TemporaryFileTable<char, 32, 1040> table;

const int kSignals[] = {SIGINT, SIGTERM};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

// Each name is its process's: a child the program forks inherits the table and the handlers, but
// removes only what it added itself.
void RemoveAll() {
  table.RemoveAll(getpid(), [](const char* path) { unlink(path); });
}

// Only async-signal-safe calls: getpid, unlink, sigaction, raise. The signal is blocked while this
// runs, so the raise takes effect, with the handler that was there before ours, once it returns.
void OnInterrupt(int signal) {
  int saved = errno;
  RemoveAll();
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    if (kSignals[i] == signal) sigaction(signal, &previous[i], nullptr);
  }
  raise(signal);
  errno = saved;
}

// A signal the program ignores (a background job's SIGINT, say) stays ignored: the files are then
// the program's to remove.
void SetUpRemoval() {
  std::atexit(RemoveAll);
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    struct sigaction current;
    if (sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    previous[i] = current;
    struct sigaction ours = {};
    ours.sa_handler = OnInterrupt;
    sigemptyset(&ours.sa_mask);
    sigaction(kSignals[i], &ours, nullptr);
  }
}

}  // namespace

void AddTemporaryFile(const std::wstring& path) {
  static const bool setUp = (SetUpRemoval(), true);
  (void)setUp;
  table.Add(WideToUtf8(path), getpid());
}

void DropTemporaryFile(const std::wstring& path) {
  table.Drop(WideToUtf8(path));
}
