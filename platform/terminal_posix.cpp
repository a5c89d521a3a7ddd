#include <stdio.h>
#include <unistd.h>

#include "platform/terminal.h"
#include "platform/utf8.h"

bool IsStandardErrorTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

bool IsStandardInputInteractive() {
  return isatty(STDIN_FILENO) == 1;
}

void WriteStandardError(const std::wstring& text) {
  // Narrow bytes: standard output is the wide stream, standard error never is.
  std::string bytes = WideToUtf8(text);
  fwrite(bytes.data(), 1, bytes.size(), stderr);
  fflush(stderr);
}

bool StandardOutputFailed() {
  return fflush(stdout) != 0 || ferror(stdout) != 0;
}
