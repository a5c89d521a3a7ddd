/*
 * Ties the four options to PatchAbout's fields by index. The name array, FieldOf and ValueOf must
 * keep the same order, and the loops the same count, or a value lands in the wrong field.
 */
#include "tools/cli/about_options.h"

namespace {

// In the order of PatchAbout's fields.
const char* const kAboutOptionNames[4] = {"--name", "--version", "--author", "--description"};

std::string* FieldOf(PatchAbout* about, size_t i) {
  std::string* fields[] = {&about->name, &about->version, &about->author, &about->description};
  return fields[i];
}

// A template so that a const `values` yields pointers to const and a mutable one yields pointers
// that can be written through.
template <typename Values>
auto ValueOf(Values* values, size_t i) {
  decltype(&values->name) fields[] = {&values->name, &values->version, &values->author,
                                      &values->description};
  return fields[i];
}

}  // namespace

Options AboutOptions(AboutOptionValues* values) {
  Options options;
  for (size_t i = 0; i < 4; ++i)
    options.push_back(Option::Value(kAboutOptionNames[i], ValueOf(values, i)));
  return options;
}

Result ReadAboutOptions(const char* command, const AboutOptionValues& values, PatchAbout* about) {
  for (size_t i = 0; i < 4; ++i) {
    const std::optional<std::string>& value = *ValueOf(&values, i);
    // An option not given leaves its field alone, whereas one given as "" is a usage error:
    // "--name is empty".
    if (!value) continue;
    std::string problem = value->empty() ? "is empty" : AboutFieldProblem(*value);
    if (!problem.empty())
      return Result::Usage(command, std::string(kAboutOptionNames[i]) + " " + problem);
    *FieldOf(about, i) = *value;
  }
  return Result();
}

std::vector<std::pair<std::string, std::string>> AboutOptionWords(const PatchAbout& about) {
  std::vector<std::pair<std::string, std::string>> words;
  // FieldOf needs a mutable object, so a copy stands in for the const argument.
  PatchAbout copy = about;
  for (size_t i = 0; i < 4; ++i) {
    const std::string& value = *FieldOf(&copy, i);
    if (!value.empty()) words.emplace_back(kAboutOptionNames[i], value);
  }
  return words;
}
