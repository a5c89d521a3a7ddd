// One command's command line: its positional words, its options, and "--help".
//
// Each option is bound to the variable that receives it (Option::Value, Option::Flag), as git's
// parse-options binds them: a command reads what was given from its own variables, never by the
// option's name, so a mistyped name is an option no one gives, not a lookup that compiles and
// finds nothing.
#ifndef LINKPATCH_TOOLS_CLI_COMMAND_LINE_H_
#define LINKPATCH_TOOLS_CLI_COMMAND_LINE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/result.h"

using Words = std::vector<std::string>;

// What a command accepts besides its options, and its help text.
struct CommandSyntax {
  const char* name;
  const char* help;  // printed for --help: usage line first
  size_t minPositional;
  size_t maxPositional;
};

// An option a command knows, bound to its variable.
class Option {
 public:
  // "-o FILE": `value` gets the word after the option (the last one, when it is given twice).
  static Option Value(const char* name, std::optional<std::string>* value) {
    return Option(name, value, nullptr);
  }
  // "--json": `given` becomes true when the option is given.
  static Option Flag(const char* name, bool* given) { return Option(name, nullptr, given); }

  const char* name() const { return name_; }
  std::optional<std::string>* value() const { return value_; }
  bool* given() const { return given_; }

 private:
  Option(const char* name, std::optional<std::string>* value, bool* given)
      : name_(name), value_(value), given_(given) {}

  const char* name_;
  std::optional<std::string>* value_;
  bool* given_;
};

using Options = std::vector<Option>;

// Parses `words`, the command line after the command's name, for `syntax`: fills the variables
// `options` bind and `positional`. Goes on when the command is to run; stops with kExitOk once the
// help is printed ("--help", "-h"), or with the usage error: an unknown option, one without its
// value, too few or too many positional words.
Result ParseCommandLine(const CommandSyntax& syntax, const Options& options, const Words& words,
                        Words* positional);

#endif  // LINKPATCH_TOOLS_CLI_COMMAND_LINE_H_
