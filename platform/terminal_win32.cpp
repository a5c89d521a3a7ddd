#include <io.h>
#include <stdio.h>

#include "platform/terminal.h"

bool IsStandardErrorTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}
