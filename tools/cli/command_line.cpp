/*
 * Walks the words once, left to right, writing straight into the variables the options bind. A
 * usage error therefore ends the walk with earlier options already stored. Help and the positional
 * counts are judged only after the walk, so an unknown option wins over an earlier --help.
 */
#include "tools/cli/command_line.h"

#include <cstdio>
#include <cstring>

namespace {

const Option* Find(const Options& options, const std::string& word) {
  for (const Option& option : options) {
    if (word == option.name()) return &option;
  }
  return nullptr;
}

}  // namespace

Result ParseCommandLine(const CommandSyntax& syntax, const Options& options, const Words& words,
                        Words* positional) {
  bool help = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const Option* option = Find(options, word);
    if (word == "--help" || word == "-h") {
      help = true;
    } else if (option && option->given()) {
      *option->given() = true;
    } else if (option) {
      // Whatever word follows is taken as the value, so only the end of the words can leave an
      // option without one.
      if (i + 1 == words.size()) return Result::Usage(syntax.name, word + " needs a value");
      *option->value() = words[++i];
    } else if (word.size() > 1 && word[0] == '-') {
      return Result::Usage(syntax.name, "unknown option " + word);
    } else {
      positional->push_back(word);
    }
  }
  // Help comes before the count checks, so "--help" alone is not reported as missing arguments.
  if (help) {
    std::printf("%s", syntax.help);
    return Result::Exit(kExitOk);
  }
  if (positional->size() < syntax.minPositional)
    return Result::Usage(syntax.name, "missing arguments");
  if (positional->size() > syntax.maxPositional)
    return Result::Usage(syntax.name, "unexpected argument \"" + positional->back() + "\"");
  return Result();
}
