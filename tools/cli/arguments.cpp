/*
 * Sorts a command's words into options and positional words, then checks their number against the
 * command's syntax. The number parsers return nullopt for bad text and leave the message to the
 * caller.
 */
#include "tools/cli/arguments.h"

#include <cstdio>
#include <cstdlib>

#include "tools/cli/tool_output.h"

bool ParseArguments(const std::vector<std::string>& words,
                    const std::set<std::string>& valueOptions, Arguments* arguments,
                    std::string* problem, const std::set<std::string>& flagOptions) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--help" || word == "-h") {
      arguments->help = true;
    } else if (flagOptions.count(word)) {
      arguments->options[word] = "";
    } else if (valueOptions.count(word)) {
      if (i + 1 == words.size()) {
        *problem = word + " needs a value";
        return false;
      }
      // Takes the next word whatever it looks like, so "-o -h" stores "-h" and doesn't ask for
      // help. A repeated option keeps its last value.
      arguments->options[word] = words[++i];
    } else if (word.size() > 1 && word[0] == '-') {
      *problem = "unknown option " + word;
      return false;
    } else {
      // A lone "-" also ends up here, as the option test needs more than one character.
      arguments->positional.push_back(word);
    }
  }
  return true;
}

std::optional<uint32_t> ParseNumber(const std::string& text) {
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string digits = hex ? text.substr(2) : text;
  // Ten digits are enough for 4294967295 and too few to overflow strtoull, even in hex (40 bits).
  // Longer text is refused even when it is just leading zeros.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  for (char c : digits) {
    bool digit = c >= '0' && c <= '9';
    bool hexDigit = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && hexDigit)) return std::nullopt;
  }
  unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<LayoutType> ParseLayout(const std::string& text) {
  std::optional<uint32_t> value = ParseNumber(text);
  if (!value || (*value != 1 && *value != 2 && *value != 4)) return std::nullopt;
  return *value;
}

std::optional<uint32_t> ParseArchive(const std::string& text) {
  std::optional<uint32_t> value = ParseNumber(text);
  if (!value || *value >= kArchiveCount) return std::nullopt;
  return *value;
}

int ParseCommand(const CommandSyntax& syntax, const std::vector<std::string>& words,
                 Arguments* arguments) {
  std::string problem;
  if (!ParseArguments(words, syntax.valueOptions, arguments, &problem, syntax.flagOptions))
    return UsageError(syntax.name, problem);
  // Tested before the counts, so --help works without the required words.
  if (arguments->help) {
    std::printf("%s", syntax.help);
    return kExitOk;
  }
  size_t count = arguments->positional.size();
  if (count < syntax.minPositional) return UsageError(syntax.name, "missing arguments");
  // With several words too many, the message names the last one.
  if (count > syntax.maxPositional)
    return UsageError(syntax.name, "unexpected argument \"" + arguments->positional.back() + "\"");
  return -1;
}
