/*
 * Checks and formats the texts a patch gives about itself. AboutFieldProblem and AsciiOnly step
 * through a text with the same strict UTF-8 decoder, which moves the position only on success. At
 * a bad sequence the first gives up, while the second marks one byte and goes on.
 */
#include "app/patch/patch_about.h"

#include <cstdint>

namespace {

// The code point that starts at `text[*at]`, moving `*at` past it; false for bytes that are not
// valid UTF-8 there (a stray or missing continuation, an overlong form, a surrogate, a code point
// past U+10FFFF).
bool NextCodePoint(const std::string& text, size_t* at, uint32_t* cp) {
  unsigned char lead = static_cast<unsigned char>(text[*at]);
  int extra;
  uint32_t value, least;
  if (lead < 0x80) {
    extra = 0, value = lead, least = 0;
  } else if ((lead >> 5) == 0x6) {
    extra = 1, value = lead & 0x1F, least = 0x80;
  } else if ((lead >> 4) == 0xE) {
    extra = 2, value = lead & 0x0F, least = 0x800;
  } else if ((lead >> 3) == 0x1E) {
    extra = 3, value = lead & 0x07, least = 0x10000;
  } else {
    return false;
  }
  // Refuses a sequence cut off by the text's end before its missing bytes are read: a three-byte
  // lead with two bytes left fails as 2 <= 2.
  if (text.size() - *at <= static_cast<size_t>(extra)) return false;
  for (int k = 1; k <= extra; ++k) {
    unsigned char next = static_cast<unsigned char>(text[*at + k]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  // least is the smallest value that needs this many bytes, so C0 AF, which decodes to 0x2F, is
  // refused as overlong.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *at += static_cast<size_t>(extra) + 1;
  *cp = value;
  return true;
}

bool IsLineBreak(uint32_t cp) {
  return cp == 0x0A || cp == 0x0D || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool IsControl(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

}  // namespace

std::string AboutFieldProblem(const std::string& text) {
  if (text.size() > kAboutFieldMaxBytes)
    return "is longer than " + std::to_string(kAboutFieldMaxBytes) + " bytes";
  bool lineBreak = false, control = false;
  for (size_t at = 0; at < text.size();) {
    uint32_t cp;
    if (!NextCodePoint(text, &at, &cp)) return "is not valid UTF-8";
    lineBreak = lineBreak || IsLineBreak(cp);
    control = control || IsControl(cp);
  }
  // U+000A, U+000D and U+0085 set both flags, so the line break has to be tested first to be the
  // one reported.
  if (lineBreak) return "holds a line break";
  if (control) return "holds a control character";
  return "";
}

std::string PatchTitle(const PatchAbout& about) {
  if (about.name.empty()) return "";
  return about.version.empty() ? about.name : about.name + " " + about.version;
}

std::string AsciiOnly(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    uint32_t cp;
    if (!NextCodePoint(text, &at, &cp)) {
      // Stepping over a single byte keeps the loop moving; a text ending in the cut sequence E7 A9
      // gives two marks.
      cp = 0xFFFD;
      ++at;
    }
    out.push_back(cp >= 0x20 && cp < 0x7F ? static_cast<char>(cp) : '?');
  }
  return out;
}
