/*
 * Prints a JSON document indented by two, replacing invalid UTF-8 where dump would otherwise
 * throw.
 */
#include "tools/cli/json_output.h"

#include <cstdio>

void PrintJson(const Json& document) {
  std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
  std::printf("%s\n", text.c_str());
}
