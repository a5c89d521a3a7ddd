/*
 * Builds the texts the tool prints, and writes errors to standard error; each error function hands
 * back an exit status, so a command can report and return in one statement.
 */
#include "tools/tool_output.h"

#include <cinttypes>
#include <cstdio>

#include "app/patch_data.h"
#include "platform/utf8.h"

int Refuse(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "linkpatch-tool: %s: %s\n", file.c_str(), reason.c_str());
  return kExitRefused;
}

int Fail(const std::string& error) {
  std::fprintf(stderr, "linkpatch-tool: %s\n", error.c_str());
  return kExitRefused;
}

int UsageError(const std::string& command, const std::string& problem) {
  std::fprintf(stderr, "linkpatch-tool %s: %s\n(see linkpatch-tool %s --help)\n", command.c_str(),
               problem.c_str(), command.c_str());
  return kExitUsage;
}

std::string DecimalAndHex(uint64_t value) {
  // The longest result takes 42 bytes: 20 decimal digits, " (0x", 16 hex digits, ")" and the final
  // null.
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 " (0x%" PRIx64 ")", value, value);
  return text;
}

std::string Narrow(const wchar_t* text) {
  return WideToUtf8(text);
}

std::string ArchiveBaseName(uint32_t archive) {
  // The number is used as an index without a range check, so callers must pass an existing
  // archive.
  return Narrow(kArchiveBaseNames[archive]);
}

std::string EntryName(uint32_t archive, uint32_t n) {
  return ArchiveBaseName(archive) + " entry " + std::to_string(n);
}
