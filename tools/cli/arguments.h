// The command line of one subcommand: positional words, options that take a value ("-o FILE"),
// and "--help".
#ifndef LINKPATCH_TOOLS_CLI_ARGUMENTS_H_
#define LINKPATCH_TOOLS_CLI_ARGUMENTS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/patch_data.h"

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  bool help = false;
};

// Splits `words`; `valueOptions` are the options the command knows that take a value,
// `flagOptions` those that stand alone (kept in `options` with an empty value). False with
// `problem` set for an unknown option or one without its value.
bool ParseArguments(const std::vector<std::string>& words,
                    const std::set<std::string>& valueOptions, Arguments* arguments,
                    std::string* problem, const std::set<std::string>& flagOptions = {});

// What a subcommand accepts, and its help text.
struct CommandSyntax {
  const char* name;
  const char* help;  // printed for --help: usage line first
  std::set<std::string> valueOptions;
  size_t minPositional;
  size_t maxPositional;
  std::set<std::string> flagOptions = {};
};

// Parses the words of `syntax`'s command. Returns -1 to go on with `arguments` filled; else the
// exit status to end with (help printed, or a usage error reported).
int ParseCommand(const CommandSyntax& syntax, const std::vector<std::string>& words,
                 Arguments* arguments);

// A decimal (or 0x-prefixed hex) number that fits in 32 bits, nothing else.
std::optional<uint32_t> ParseNumber(const std::string& text);
// The --layout value: 1, 2 or 4 (the layouts with their own entry counts).
std::optional<LayoutType> ParseLayout(const std::string& text);
// An archive number 0..3.
std::optional<uint32_t> ParseArchive(const std::string& text);

#endif  // LINKPATCH_TOOLS_CLI_ARGUMENTS_H_
