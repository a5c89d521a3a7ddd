// Conversion between the wide strings the layer's callers use and the UTF-8 that POSIX system
// calls take. A wide character is one code point on POSIX systems (32-bit wchar_t).
#ifndef LINKPATCH_PLATFORM_UTF8_H_
#define LINKPATCH_PLATFORM_UTF8_H_

#include <string>

std::string WideToUtf8(const std::wstring& text);
// Bytes that are not valid UTF-8 become U+FFFD.
std::wstring Utf8ToWide(const std::string& text);

#endif  // LINKPATCH_PLATFORM_UTF8_H_
