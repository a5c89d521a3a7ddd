#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Any bytes (a POSIX file name) come back from a wide string as they were.
TEST(Utf8Test, EveryByteStringComesBackUnchanged) {
  const std::string kCases[] = {
      "LINKDATA0.BIN",
      "caf\xC3\xA9/\xE2\x82\xAC/\xF0\x9F\x98\x80",  // two-, three- and four-byte forms
      "\xFF\xFE-data",                              // bytes that never start UTF-8
      "\x80\xBF",                                   // continuation bytes alone
      "\xC3",                                       // a form cut short
      "\xC0\x80 \xE0\x80\x80",                      // overlong forms
      "\xED\xB2\x80",                               // the form of U+DC80 itself
      "\xF4\x90\x80\x80",                           // past U+10FFFF
  };
  for (const std::string& bytes : kCases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(WideToUtf8(Utf8ToWide(bytes)), bytes);
  }
  std::mt19937 random(14);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 12, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    ASSERT_EQ(WideToUtf8(Utf8ToWide(bytes)), bytes);
  }
}

// Text round-trips the other way too; a byte outside UTF-8 stands alone as U+DC80..U+DCFF (it
// used to become U+FFFD, and the name was lost).
TEST(Utf8Test, RoundTripsTextAndKeepsOtherBytesApart) {
  std::wstring text = L"Daten/\u00e9t\u00e9/\U0001F600.BIN";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
  auto standIn = [](unsigned byte) { return static_cast<wchar_t>(0xDC00 + byte); };
  EXPECT_EQ(Utf8ToWide("a\xff"
                       "b"),
            std::wstring(L"a") + standIn(0xFF) + L"b");
  EXPECT_EQ(Utf8ToWide("\xe2\x82"), std::wstring({standIn(0xE2), standIn(0x82)}));
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xDC10))), "\xEF\xBF\xBD");
}

}  // namespace
