#include "tools/cli/command_line.h"

#include <gtest/gtest.h>

namespace {

const CommandSyntax kSyntax = {"try", "usage: linkpatch-tool try A [B] [-o OUT] [--json]\n", 1, 2};

struct Parsed {
  Result result;
  Words positional;
  std::optional<std::string> out;
  bool json = false;
};

Parsed Parse(const Words& words) {
  Parsed parsed;
  parsed.result = ParseCommandLine(
      kSyntax, {Option::Value("-o", &parsed.out), Option::Flag("--json", &parsed.json)}, words,
      &parsed.positional);
  return parsed;
}

// Every option lands in its own variable, and every mistake of the command line is a usage error
// in the tool's words, found in the order the words come.
TEST(CommandLineTest, OptionsReachTheirVariablesAndMistakesAreUsageErrors) {
  const struct {
    Words words;
    std::vector<std::string> lines;  // empty: the command goes on
    Words positional;
    std::optional<std::string> out;
    bool json;
  } kCases[] = {
      {{"a"}, {}, {"a"}, std::nullopt, false},
      {{"a", "-o", "x", "b"}, {}, {"a", "b"}, "x", false},
      {{"--json", "a"}, {}, {"a"}, std::nullopt, true},
      {{"-o", "1", "a", "-o", "2"}, {}, {"a"}, "2", false},  // the last one given
      {{"-o", "-", "-"}, {}, {"-"}, "-", false},             // "-" is a word, not an option
      {{"-o", "--json", "a"}, {}, {"a"}, "--json", false},   // a value may look like an option
      {{"a", "-o"}, {"linkpatch-tool try: -o needs a value"}, {}, std::nullopt, false},
      {{"a", "--jsn"}, {"linkpatch-tool try: unknown option --jsn"}, {}, std::nullopt, false},
      {{"--help", "--jsn"}, {"linkpatch-tool try: unknown option --jsn"}, {}, std::nullopt, false},
      {{}, {"linkpatch-tool try: missing arguments"}, {}, std::nullopt, false},
      {{"a", "b", "c"}, {"linkpatch-tool try: unexpected argument \"c\""}, {}, std::nullopt, false},
  };
  for (const auto& c : kCases) {
    std::string line;
    for (const std::string& word : c.words) line += word + " ";
    SCOPED_TRACE(line);
    Parsed parsed = Parse(c.words);
    if (c.lines.empty()) {
      ASSERT_TRUE(parsed.result.ok()) << parsed.result.lines()[0];
      EXPECT_EQ(parsed.positional, c.positional);
      EXPECT_EQ(parsed.out, c.out);
      EXPECT_EQ(parsed.json, c.json);
      continue;
    }
    ASSERT_FALSE(parsed.result.ok());
    EXPECT_EQ(parsed.result.status(), kExitUsage);
    std::vector<std::string> lines = c.lines;
    lines.push_back("(see linkpatch-tool try --help)");
    EXPECT_EQ(parsed.result.lines(), lines);
  }
}

// --help (or -h) anywhere prints the help and ends the command as done, however many positional
// words there are.
TEST(CommandLineTest, HelpIsPrintedAndEndsTheCommand) {
  for (const Words& words : {Words{"--help"}, Words{"a", "b", "c", "-h"}}) {
    testing::internal::CaptureStdout();
    Parsed parsed = Parse(words);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kSyntax.help);
    ASSERT_FALSE(parsed.result.ok());
    EXPECT_EQ(parsed.result.status(), kExitOk);
    EXPECT_TRUE(parsed.result.lines().empty());
  }
}

// A stop with several causes keeps every line in order and the status of its last stop; one that
// goes on adds nothing.
TEST(ResultTest, AndKeepsEveryLineInOrder) {
  Result result =
      Result().And(Result::No("a", "one")).And(Result()).And(Result::Trouble("b", "two"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.status(), kExitTrouble);
  EXPECT_EQ(result.lines(),
            (std::vector<std::string>{"linkpatch-tool: a: one", "linkpatch-tool: b: two"}));
  EXPECT_EQ(Result::Failure("Read failed on x: y").WithStatus(kExitNo).status(), kExitNo);
  EXPECT_TRUE(Result().And(Result()).ok());
}

}  // namespace
