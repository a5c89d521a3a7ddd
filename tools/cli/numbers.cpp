/*
 * Turns text into range-checked numbers, with an empty optional for whatever is refused.
 * ParseLayout and ParseArchive go through ParseNumber, so they take hex too.
 */
#include "tools/cli/numbers.h"

#include <cstdlib>

std::optional<uint32_t> ParseNumber(const std::string& text) {
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string digits = hex ? text.substr(2) : text;
  // Ten digits hold 4294967295 and keep strtoull from overflowing, as ten hex digits are at most
  // 40 bits. Leading zeros count, so "00000000001" is refused.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  for (char c : digits) {
    bool digit = c >= '0' && c <= '9';
    bool hexDigit = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && hexDigit)) return std::nullopt;
  }
  unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<LayoutType> ParseLayout(const std::string& text) {
  std::optional<uint32_t> value = ParseNumber(text);
  if (!value || (*value != 1 && *value != 2 && *value != 4)) return std::nullopt;
  return *value;
}

std::optional<uint32_t> ParseArchive(const std::string& text) {
  std::optional<uint32_t> value = ParseNumber(text);
  if (!value || *value >= kArchiveCount) return std::nullopt;
  return *value;
}
