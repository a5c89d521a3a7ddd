#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal.h"
#include "platform/utf8.h"

namespace {

// The terminal's mode while a key is read raw, for the signal handlers that give it back.
struct termios savedMode;
const int kModeSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction savedActions[sizeof kModeSignals / sizeof kModeSignals[0]];

void RestoreMode() {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

void SetRawMode() {
  struct termios raw = savedMode;
  // Signals stay on: Ctrl+C still ends the program, through the handler below.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// Ends (or stops) the program as the signal would have, with the terminal as it found it. Only
// async-signal-safe calls: tcsetattr, sigaction, raise, kill.
void OnModeSignal(int signal) {
  int saved = errno;
  RestoreMode();
  if (signal == SIGTSTP) {
    // Stopped with the terminal cooked for the shell; raw again when continued.
    kill(getpid(), SIGSTOP);
    SetRawMode();
    errno = saved;
    return;
  }
  for (size_t i = 0; i < sizeof kModeSignals / sizeof kModeSignals[0]; ++i) {
    if (kModeSignals[i] == signal) sigaction(signal, &savedActions[i], nullptr);
  }
  // Blocked while this handler runs: delivered, under the program's own disposition, on return.
  raise(signal);
  errno = saved;
}

// One byte of the key, retried when a signal interrupted the wait; -1 at the end of input.
int ReadByte() {
  unsigned char byte;
  for (;;) {
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

// The key's character from its UTF-8 bytes, which a terminal sends together.
int ReadKeyBytes() {
  int first = ReadByte();
  if (first < 0xC0) return first;  // ASCII, end of input, or a stray continuation byte
  std::string bytes(1, static_cast<char>(first));
  size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
  while (bytes.size() < length) {
    int next = ReadByte();
    if (next < 0) break;
    bytes += static_cast<char>(next);
  }
  std::wstring key = Utf8ToWide(bytes);
  return key.empty() ? 0 : static_cast<int>(key[0]);
}

}  // namespace

bool IsStandardErrorTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

bool IsStandardOutputTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool IsStandardInputInteractive() {
  return isatty(STDIN_FILENO) == 1;
}

int ReadTerminalKey() {
  if (tcgetattr(STDIN_FILENO, &savedMode) != 0) return ReadKeyBytes();
  struct sigaction handler = {};
  handler.sa_handler = OnModeSignal;
  sigemptyset(&handler.sa_mask);
  const size_t count = sizeof kModeSignals / sizeof kModeSignals[0];
  for (size_t i = 0; i < count; ++i) sigaction(kModeSignals[i], &handler, &savedActions[i]);
  SetRawMode();
  int key = ReadKeyBytes();
  RestoreMode();
  for (size_t i = 0; i < count; ++i) sigaction(kModeSignals[i], &savedActions[i], nullptr);
  return key;
}

void DropTerminalInput() {
  tcflush(STDIN_FILENO, TCIFLUSH);
}

void WriteStandardError(const std::wstring& text) {
  fflush(stdout);
  // Narrow bytes: standard output is the wide stream, standard error never is.
  std::string bytes = WideToUtf8(text);
  fwrite(bytes.data(), 1, bytes.size(), stderr);
  fflush(stderr);
}

bool StandardOutputFailed() {
  return fflush(stdout) != 0 || ferror(stdout) != 0;
}
