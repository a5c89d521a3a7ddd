#include "platform/utf8.h"

#include <cstdint>

namespace {

// The code points that stand for one byte outside valid UTF-8.
constexpr uint32_t kByteBase = 0xDC00, kFirstByte = 0xDC80, kLastByte = 0xDCFF;

void AppendUtf8(uint32_t cp, std::string* out) {
  // Has to come before the surrogate test below, which would turn these into U+FFFD. U+DCFF gives
  // back the byte 0xFF.
  if (cp >= kFirstByte && cp <= kLastByte) {
    out->push_back(static_cast<char>(cp - kByteBase));
    return;
  }
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = static_cast<uint32_t>(text[i]);
    // A 16-bit wchar_t (Windows) carries surrogate pairs.
    if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
      uint32_t low = static_cast<uint32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(cp, &out);
  }
  return out;
}

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = -1;
    uint32_t cp = 0;
    if (lead < 0x80) {
      extra = 0, cp = lead;
    } else if ((lead >> 5) == 0x6) {
      extra = 1, cp = lead & 0x1F;
    } else if ((lead >> 4) == 0xE) {
      extra = 2, cp = lead & 0x0F;
    } else if ((lead >> 3) == 0x1E) {
      extra = 3, cp = lead & 0x07;
    }
    bool ok = extra >= 0;
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + k >= text.size()) {
        ok = false;
        break;
      }
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not valid UTF-8 either: their
    // bytes would not come back as they were.
    static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // `ok` is tested first because `extra` may still be -1, which must not index the table. 0xC0
    // 0x80 decodes to 0, below 0x80, and so fails as overlong.
    if (ok && (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      // The lead is 0x80 or more here, since ASCII cannot fail, so the result stays within
      // U+DC80..U+DCFF.
      out.push_back(static_cast<wchar_t>(kByteBase + lead));
      ++i;
      continue;
    }
    i += extra + 1;
    if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
  }
  return out;
}
