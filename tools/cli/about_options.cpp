#include "tools/cli/about_options.h"

#include "tools/cli/tool_output.h"

namespace {

// In the order of PatchAbout's fields.
const char* const kAboutOptionNames[4] = {"--name", "--version", "--author", "--description"};

std::string* FieldOf(PatchAbout* about, size_t i) {
  std::string* fields[] = {&about->name, &about->version, &about->author, &about->description};
  return fields[i];
}

}  // namespace

int ReadAboutOptions(const char* command, const Arguments& arguments, PatchAbout* about) {
  for (size_t i = 0; i < 4; ++i) {
    auto option = arguments.options.find(kAboutOptionNames[i]);
    if (option == arguments.options.end()) continue;
    std::string problem = option->second.empty() ? "is empty" : AboutFieldProblem(option->second);
    if (!problem.empty())
      return UsageError(command, std::string(kAboutOptionNames[i]) + " " + problem);
    *FieldOf(about, i) = option->second;
  }
  return -1;
}

std::vector<std::pair<std::string, std::string>> AboutOptionWords(const PatchAbout& about) {
  std::vector<std::pair<std::string, std::string>> words;
  PatchAbout copy = about;
  for (size_t i = 0; i < 4; ++i) {
    const std::string& value = *FieldOf(&copy, i);
    if (!value.empty()) words.emplace_back(kAboutOptionNames[i], value);
  }
  return words;
}
