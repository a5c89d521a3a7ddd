// Conversion between the wide strings the layer's callers use and the bytes that POSIX system
// calls take (UTF-8 where they are text). A wide character is one code point on POSIX systems
// (32-bit wchar_t), one UTF-16 unit on Windows.
//
// A POSIX file name is any bytes, not always UTF-8, and must come back from a wide string as it
// was: each byte that is not part of valid UTF-8 becomes the lone code point U+DC80..U+DCFF
// (0xDC00 + the byte), which WideToUtf8 turns back into that byte. Valid UTF-8 never decodes to
// those code points (they are surrogates), so Utf8ToWide then WideToUtf8 gives back every byte
// string unchanged. Other lone surrogates, which no byte string gives, become U+FFFD.
#ifndef LINKPATCH_PLATFORM_UTF8_H_
#define LINKPATCH_PLATFORM_UTF8_H_

#include <string>

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);

#endif  // LINKPATCH_PLATFORM_UTF8_H_
