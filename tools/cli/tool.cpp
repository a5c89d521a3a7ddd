/*
 * Looks the first word up in a fixed table and hands the remaining words to that command's
 * function, whose return value becomes the exit status. The command list in the help and the
 * spelling suggestion read the same table, so a new row reaches all three. An I/O error or lack of
 * memory thrown by a command ends here as one printed line and the trouble status.
 */
#include "tools/cli/tool.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/utf8.h"
#include "tools/commands/commands.h"

namespace {

// run returns a bare exit status, not a Result, which leaves room for a status outside the kExit
// constants, such as the 3 the help gives for check.
struct Command {
  const char* name;
  const char* summary;
  int (*run)(FileSystem&, const Words&);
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
    {"installed", "list the patches installed in a data folder, from its receipts", RunInstalled},
    {"uninstall", "remove installed patches, in any order, byte for byte", RunUninstall},
};

// On standard output when asked for, on standard error after a usage error.
void PrintHelp(FILE* out) {
  std::fprintf(out,
               "usage: linkpatch-tool COMMAND [ARGUMENTS]\n"
               "       linkpatch-tool COMMAND --help\n"
               "       linkpatch-tool --version\n\ncommands:\n");
  // The width of 9 fits the longest names, such as "conflicts"; a longer one would push its
  // summary out of the column.
  for (const Command& command : kCommands)
    std::fprintf(out, "  %-9s %s\n", command.name, command.summary);
  // These statuses are written by hand, so a new row in kCommands needs its own mention here.
  std::fprintf(
      out,
      "\nexit status, as diff and cmp have it: 0 yes or done, 1 no, 2 trouble (a usage\n"
      "error, a file missing, unreadable or refused, an I/O error; the reason on\n"
      "standard error):\n"
      "  make, undo, diff, extract, sample, show, list: 0 done, 2 trouble\n"
      "  verify     0 sound and every PATCH applied, 1 not, 2 trouble\n"
      "  conflicts  0 no records overlap, 1 some do, 2 trouble\n"
      "  installed  0 every receipt intact or partly overwritten, 1 one stale or\n"
      "             unreadable, 2 trouble\n"
      "  uninstall  0 every patch named removed, 1 one refused, 2 trouble\n"
      "  check      the patcher's status: 0 it would go ahead, 1 refuse, 3 skip records;\n"
      "             2 trouble\n"
      "\nshow, list, check, verify, conflicts and installed take --json: one JSON document\n"
      "on standard output (fields in docs/mod-managers.md).\n");
}

// The number of single-character insertions, deletions and changes that turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the edit table is enough: before round i, row[j] is the distance from the first i -
  // 1 characters of `a` to the first j of `b`. It starts at j, the insertions needed from an empty
  // `a`.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      // The three choices are deleting from `a`, inserting from `b`, and keeping or changing a
      // character. diagonal keeps the previous row's value at j - 1, which row[j - 1] has already
      // lost. For "a" to "ab" the row goes from 0 1 2 to 1 0 1, so the distance is 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The command `word` most likely meant: the nearest name within two edits, or null.
const char* NearestCommand(const std::string& word) {
  const char* nearest = nullptr;
  // Starting at 3 with a strict comparison accepts distances 0 to 2; on a tie the earlier row of
  // the table stays.
  size_t best = 3;
  for (const Command& command : kCommands) {
    size_t distance = EditDistance(word, command.name);
    if (distance < best) {
      best = distance;
      nearest = command.name;
    }
  }
  return nearest;
}

}  // namespace

int RunTool(FileSystem& files, const Words& words, const char* version) {
  if (words.empty()) {
    PrintHelp(stderr);
    return kExitUsage;
  }
  const std::string& name = words[0];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(stdout);
    return kExitOk;
  }
  if (name == "--version" || name == "-V") {
    std::printf("linkpatch-tool %s\n", version);
    return kExitOk;
  }
  for (const Command& command : kCommands) {
    if (name != command.name) continue;
    try {
      // Both the call and the handlers return, so the code after the loop runs only for a name
      // that matched no row.
      return command.run(files, Words(words.begin() + 1, words.end()));
    } catch (const CFileException& error) {
      return PrintResult(Result::Failure(WideToUtf8(error.Describe())));
    } catch (const std::bad_alloc&) {
      return PrintResult(Result::Failure("out of memory"));
    }
  }
  std::fprintf(stderr, "linkpatch-tool: unknown command \"%s\"", name.c_str());
  // The line is still open here, so the suggestion joins it: "lst" is one insertion from "list"
  // and gets that name.
  if (const char* nearest = NearestCommand(name))
    std::fprintf(stderr, "; did you mean \"%s\"?", nearest);
  std::fprintf(stderr, "\n\n");
  PrintHelp(stderr);
  return kExitUsage;
}
