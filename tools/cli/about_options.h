// The options of make and diff that say what a patch is: --name, --version, --author and
// --description, one line of UTF-8 each (patch_about.h), kept in the patch's check section.
#ifndef LINKPATCH_TOOLS_CLI_ABOUT_OPTIONS_H_
#define LINKPATCH_TOOLS_CLI_ABOUT_OPTIONS_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/patch/patch_about.h"
#include "tools/cli/command_line.h"

// The help text's lines for the options, to be joined to a command's help.
#define LINKPATCH_ABOUT_OPTIONS_HELP                                                           \
  "--name TEXT, --version TEXT, --author TEXT and --description TEXT say what the patch is:\n" \
  "one line of UTF-8 each (no line breaks or control characters, at most 1024 bytes), kept\n"  \
  "in the check section. The patcher prints \"Patch: NAME VERSION\" first, and show, verify\n" \
  "and conflicts name the patch so.\n"

// The four options' values, as the command line gives them.
struct AboutOptionValues {
  std::optional<std::string> name, version, author, description;
};

// The options, bound to `values`, for a command's own options.
Options AboutOptions(AboutOptionValues* values);

// Fills `about` from `values`. Stops with the usage error of `command` for a value that is empty,
// not one line of UTF-8 without control characters, or longer than 1024 bytes.
Result ReadAboutOptions(const char* command, const AboutOptionValues& values, PatchAbout* about);

// The options, each with its value, that give `about` again: those of its fields that are set.
std::vector<std::pair<std::string, std::string>> AboutOptionWords(const PatchAbout& about);

#endif  // LINKPATCH_TOOLS_CLI_ABOUT_OPTIONS_H_
