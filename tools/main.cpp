// linkpatch-tool: the patch authors' companion to the patcher. Makes patch executables from a
// manifest, shows and checks them, makes their undo, and lists, extracts and samples data folders.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "platform/file.h"
#include "platform/utf8.h"
#include "tools/commands.h"
#include "tools/tool_output.h"

namespace {

struct Command {
  const char* name;
  const char* summary;
  int (*run)(const Words&);
};

const Command kCommands[] = {
    {"make", "make a patch executable from a manifest", RunMake},
    {"show", "show a patch's trailer and records", RunShow},
    {"check", "dry-run a patch on a data folder, changing nothing", RunCheck},
    {"undo", "make the patch that undoes a patch, before it is applied", RunUndo},
    {"list", "list the entries of a data folder's archives", RunList},
    {"extract", "write an entry's bytes (decoded) to a file", RunExtract},
    {"sample", "write a small synthetic data folder", RunSample},
    {"diff", "make the patch that turns one data folder into another", RunDiff},
    {"conflicts", "find the records of different patches that write the same bytes", RunConflicts},
    {"verify", "check a data folder, and whether patches are applied to it", RunVerify},
};

void PrintHelp() {
  std::printf(
      "usage: linkpatch-tool COMMAND [ARGUMENTS]\n"
      "       linkpatch-tool COMMAND --help\n"
      "       linkpatch-tool --version\n\ncommands:\n");
  for (const Command& command : kCommands)
    std::printf("  %-9s %s\n", command.name, command.summary);
  std::printf(
      "\nexit status: 0 success, 1 an input was refused (reason on standard error), 2 usage "
      "error\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp();
    return kExitUsage;
  }
  if (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h") || !strcmp(argv[1], "help")) {
    PrintHelp();
    return kExitOk;
  }
  if (!strcmp(argv[1], "--version") || !strcmp(argv[1], "-V")) {
    std::printf("linkpatch-tool %s\n", LINKPATCH_VERSION);
    return kExitOk;
  }
  for (const Command& command : kCommands) {
    if (strcmp(argv[1], command.name) != 0) continue;
    try {
      return command.run(Words(argv + 2, argv + argc));
    } catch (const CFileException& error) {
      std::fprintf(stderr, "linkpatch-tool: %s\n", WideToUtf8(error.Describe()).c_str());
    } catch (const std::filesystem::filesystem_error& error) {
      std::fprintf(stderr, "linkpatch-tool: %s\n", error.what());
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "linkpatch-tool: out of memory\n");
    }
    return kExitRefused;
  }
  std::fprintf(stderr, "linkpatch-tool: unknown command \"%s\"\n\n", argv[1]);
  PrintHelp();
  return kExitUsage;
}
