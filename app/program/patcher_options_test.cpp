/*
 * Checks the command-line parser and the usage and help texts, mostly through tables of cases.
 * Each case goes through Parse, which hands back the parser's result, options and error together.
 * Accepted command lines are compared field by field and refused ones by their exact message, so
 * rewording an error means changing its row here.
 */
#include "app/program/patcher_options.h"

#include <gtest/gtest.h>

#include "platform/utf8.h"

namespace {

struct Parsed {
  bool ok;
  PatcherOptions options;
  std::wstring error;
};

// Begins with fresh default options on each call, so no case sees a switch that an earlier one
// set.
Parsed Parse(const std::vector<std::wstring>& arguments) {
  Parsed parsed;
  parsed.ok = ParsePatcherOptions(arguments, &parsed.options, &parsed.error);
  return parsed;
}

// After "--" even "--help" is a folder name and leaves the help field false. The parser sets both
// fields when --help and --version come together; it does not choose between them.
TEST(PatcherOptionsTest, AcceptsTheSwitchesAndOneFolder) {
  struct Case {
    std::vector<std::wstring> arguments;
    bool help, version;
    std::wstring folder;
  } cases[] = {
      {{}, false, false, L""},
      {{L"--help"}, true, false, L""},
      {{L"-h"}, true, false, L""},
      {{L"--version"}, false, true, L""},
      {{L"-V"}, false, true, L""},
      {{L"--version", L"--help"}, true, true, L""},
      {{L"C:\\Games\\Data"}, false, false, L"C:\\Games\\Data"},
      {{L"data", L"--help"}, true, false, L"data"},
      {{L"--", L"-data"}, false, false, L"-data"},
      {{L"--", L"--help"}, false, false, L"--help"},
      {{L"-"}, false, false, L"-"},
      {{L"\u30c7\u30fc\u30bf"}, false, false, L"\u30c7\u30fc\u30bf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments.size()) + " arguments, folder " +
                 WideToUtf8(c.folder));
    Parsed parsed = Parse(c.arguments);
    // Ends the whole test at the first refused case, with the parser's message, since the fields
    // of a refused line are not worth comparing.
    ASSERT_TRUE(parsed.ok) << WideToUtf8(parsed.error);
    EXPECT_EQ(parsed.options.help, c.help);
    EXPECT_EQ(parsed.options.version, c.version);
    EXPECT_EQ(parsed.options.folder, c.folder);
  }
}

// --check and --json set their own fields, in any order, before or after the folder.
TEST(PatcherOptionsTest, CheckAndJsonCombine) {
  struct Case {
    std::vector<std::wstring> arguments;
    bool check, json;
    std::wstring folder;
  } cases[] = {
      {{L"--check"}, true, false, L""},
      {{L"--json"}, false, true, L""},
      {{L"--json", L"data", L"--check"}, true, true, L"data"},
      {{L"--check", L"--", L"--json"}, true, false, L"--json"},
  };
  for (const Case& c : cases) {
    // Reads the first argument for the trace, so every case in this table needs at least one.
    SCOPED_TRACE(WideToUtf8(c.arguments[0]) + ", folder " + WideToUtf8(c.folder));
    Parsed parsed = Parse(c.arguments);
    ASSERT_TRUE(parsed.ok) << WideToUtf8(parsed.error);
    EXPECT_EQ(parsed.options.check, c.check);
    EXPECT_EQ(parsed.options.json, c.json);
    EXPECT_FALSE(parsed.options.help);
    EXPECT_EQ(parsed.options.folder, c.folder);
  }
}

// Near misses such as "--checks" and "--json=pretty" show that switches match as whole words. In
// the row with two "--", the second is taken as a second folder after "one", so the parser stops
// there and never reaches "two".
TEST(PatcherOptionsTest, RefusesWhatItDoesNotKnow) {
  struct Case {
    std::vector<std::wstring> arguments;
    std::wstring error;
  } cases[] = {
      {{L"--frob"}, L"unknown option \"--frob\""},
      {{L"-x"}, L"unknown option \"-x\""},
      {{L"--help=yes"}, L"unknown option \"--help=yes\""},
      {{L"data", L"--checks"}, L"unknown option \"--checks\""},
      {{L"--json=pretty"}, L"unknown option \"--json=pretty\""},
      {{L"one", L"two"}, L"more than one data folder: \"one\" and \"two\""},
      {{L"--", L"one", L"--", L"two"}, L"more than one data folder: \"one\" and \"--\""},
      {{L""}, L"an empty data folder name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.error));
    Parsed parsed = Parse(c.arguments);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(PatcherOptionsTest, UsageAndHelpNameTheProgramAndEverySwitch) {
  EXPECT_EQ(PatcherUsage(L"MyMod.exe"),
            L"usage: MyMod.exe [--check] [--uninstall] [--over] [--json] [DATA_FOLDER]\n"
            L"       MyMod.exe --help | --version\n");
  std::wstring help = PatcherHelp(L"MyMod.exe");
  // Searching backwards from position 0 can match only at the very start, so the result 0 means
  // that the help opens with the usage.
  EXPECT_EQ(help.rfind(PatcherUsage(L"MyMod.exe"), 0), 0u);
  // The leading newline ties each text to the start of a line, and the spaces after the names
  // check the padding to column 18. The digits 0 to 3 also pin the values of the run status
  // constants.
  for (const wchar_t* line :
       {L"\n  --help, -h      print this text and end\n",
        L"\n  --version, -V   print the patcher's version and end\n",
        L"\n  --check         print the lines and give the status the run would",
        L"\n  --json          print one JSON document", L"\n  0  the patch was applied",
        L"\n  1  the patch or the folder", L"\n  2  an I/O error", L"\n  3  \"Success!\", but"})
    EXPECT_NE(help.find(line), std::wstring::npos) << WideToUtf8(line);
}

}  // namespace
