#include <unistd.h>

#include "platform/terminal.h"

bool IsStandardErrorTerminal() {
  return isatty(STDERR_FILENO) == 1;
}
