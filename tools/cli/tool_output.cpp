#include "tools/cli/tool_output.h"

#include <cinttypes>
#include <cstdio>

#include "app/patch_data.h"
#include "platform/utf8.h"

int Refuse(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "linkpatch-tool: %s: %s\n", file.c_str(), reason.c_str());
  return kExitNo;
}

int Trouble(const std::string& file, const std::string& reason) {
  Refuse(file, reason);
  return kExitTrouble;
}

int Fail(const std::string& error) {
  std::fprintf(stderr, "linkpatch-tool: %s\n", error.c_str());
  return kExitTrouble;
}

int UsageError(const std::string& command, const std::string& problem) {
  std::fprintf(stderr, "linkpatch-tool %s: %s\n(see linkpatch-tool %s --help)\n", command.c_str(),
               problem.c_str(), command.c_str());
  return kExitUsage;
}

std::string OpenFailure(const CFileException& error, const std::string& prefix) {
  if (error.OsText() == kNotRegularFileText) return Narrow(kNotRegularFileText);
  return prefix + Narrow(error.OsText().c_str());
}

std::string CountOf(uint64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string DecimalAndHex(uint64_t value) {
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 " (0x%" PRIx64 ")", value, value);
  return text;
}

std::string Narrow(const wchar_t* text) {
  return WideToUtf8(text);
}

std::string ArchiveBaseName(uint32_t archive) {
  return Narrow(kArchiveBaseNames[archive]);
}

std::string EntryName(uint32_t archive, uint32_t n) {
  return ArchiveBaseName(archive) + " entry " + std::to_string(n);
}
