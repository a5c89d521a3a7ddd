/*
 * Wording helpers shared by the tool's messages, turning errors, counts, offsets and archive
 * numbers into narrow text. EntryName builds on ArchiveBaseName, which converts through Narrow.
 */
#include "tools/cli/tool_output.h"

#include <cinttypes>
#include <cstdio>

#include "app/patch/patch_data.h"
#include "platform/utf8.h"

std::string OpenFailure(const CFileException& error, const std::string& prefix) {
  if (error.OsText() == kNotRegularFileText) return Narrow(kNotRegularFileText);
  return prefix + Narrow(error.OsText().c_str());
}

std::string CountOf(uint64_t count, const std::string& noun) {
  // Only an "s" is added, so the noun must form its plural that way; zero gives "0 records".
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string DecimalAndHex(uint64_t value) {
  // The longest text is 20 decimal digits, 16 hex digits and 5 other characters, 41 in all.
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
