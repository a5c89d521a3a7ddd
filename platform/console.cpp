#include "platform/console.h"

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

void ConsolePrint(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  vwprintf(format, args);
  va_end(args);
  fflush(stdout);
}

int ConsoleReadChar() {
  wint_t c = getwchar();
  return c == WEOF ? -1 : static_cast<int>(c);
}
