/*
 * Tests the rules for a patch's text fields, the title made from them and their ASCII form. The
 * field rules run as a table that pairs each text with the exact answer expected, so a change to a
 * message's wording fails here too.
 */
#include "app/patch/patch_about.h"

#include <gtest/gtest.h>

namespace {

// The cases cover each UTF-8 length, both sides of the size limit, and characters that are line
// breaks and control characters at once, which must be reported as line breaks. The nul case gives
// its length explicitly, because a string made from the bare literal would stop at the zero byte.
TEST(PatchAboutTest, FieldRulesAreKept) {
  struct Case {
    const char* name;
    std::string text;
    std::string problem;
  } cases[] = {
      {"empty", "", ""},
      {"plain", "Better Sky", ""},
      {"two-byte letters", "Caf\xC3\xA9 \xC3\x9F", ""},
      {"three-byte letters", "\xE7\xA9\xBA\xE3\x81\xAE", ""},
      {"four-byte character", "\xF0\x9F\x8C\x85", ""},
      {"tab", "a\tb", "holds a control character"},
      {"nul", std::string("a\0b", 3), "holds a control character"},
      {"escape", "a\x1B[2Jb", "holds a control character"},
      {"delete", "a\x7F", "holds a control character"},
      {"C1 control", "a\xC2\x9B", "holds a control character"},
      {"line feed", "a\nb", "holds a line break"},
      {"carriage return", "a\rb", "holds a line break"},
      {"next line", "a\xC2\x85", "holds a line break"},
      {"line separator", "a\xE2\x80\xA8", "holds a line break"},
      {"paragraph separator", "a\xE2\x80\xA9", "holds a line break"},
      {"stray continuation", "a\x80", "is not valid UTF-8"},
      {"cut sequence", "a\xE7\xA9", "is not valid UTF-8"},
      {"Latin-1 byte", "Caf\xE9", "is not valid UTF-8"},
      {"overlong slash", "\xC0\xAF", "is not valid UTF-8"},
      {"overlong three bytes", "\xE0\x80\xAF", "is not valid UTF-8"},
      {"surrogate", "\xED\xA0\x80", "is not valid UTF-8"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "is not valid UTF-8"},
      {"invalid lead", "\xFF", "is not valid UTF-8"},
      {"longest", std::string(kAboutFieldMaxBytes, 'x'), ""},
      {"one byte too long", std::string(kAboutFieldMaxBytes + 1, 'x'), "is longer than 1024 bytes"},
  };
  for (const Case& c : cases) {
    // All cases share one assertion, so the trace is what names the failing one.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AboutFieldProblem(c.text), c.problem);
  }
}

TEST(PatchAboutTest, TitleIsNameAndVersion) {
  EXPECT_EQ(PatchTitle({"Better Sky", "1.2", "Ann", "Clearer"}), "Better Sky 1.2");
  EXPECT_EQ(PatchTitle({"Better Sky", "", "Ann", ""}), "Better Sky");
  EXPECT_EQ(PatchTitle({"", "1.2", "Ann", "Clearer"}), "");  // named by its file instead
  EXPECT_TRUE(PatchAbout().Empty());
  // A single field, here the description, is enough to make the whole not empty.
  EXPECT_FALSE(PatchAbout({"", "", "", "d"}).Empty());
}

TEST(PatchAboutTest, AsciiOnlyShowsEachOtherCharacterAsOneMark) {
  EXPECT_EQ(AsciiOnly("Better Sky 1.2"), "Better Sky 1.2");
  // Characters of two, three and four bytes each give one mark: the marks count characters, not
  // bytes.
  EXPECT_EQ(AsciiOnly("Caf\xC3\xA9 \xE7\xA9\xBA \xF0\x9F\x8C\x85!"), "Caf? ? ?!");
}

}  // namespace
