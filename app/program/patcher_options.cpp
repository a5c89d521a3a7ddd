/*
 * Turns the patcher's command-line words into a PatcherOptions and builds the usage and help
 * texts. Both work from kSwitches: the parser looks each dashed word up there and sets the field
 * its row points to, and the texts walk the same rows in order. The parser stops at the first word
 * it refuses, leaving in the output what the earlier words had set. The help text opens with the
 * whole usage text.
 */
#include "app/program/patcher_options.h"

#include <algorithm>

#include "app/run/patch_run.h"

namespace {

struct Switch {
  const wchar_t* name;
  const wchar_t* shortName;  // null when there is none
  // A pointer to member lets one assignment in the parser serve every row. Only bool fields fit,
  // so the folder is handled apart.
  bool PatcherOptions::*field;
  bool endsPatcher;  // printed instead of a run (--help), not a way to run (--check)
  const wchar_t* help;
};

// Row order is the order of the printed options. A help text that runs on indents its next line by
// 18 spaces, the column where PatcherHelp starts the text.
const Switch kSwitches[] = {
    {L"--check", nullptr, &PatcherOptions::check, false,
     L"print the lines and give the status the run would, writing nothing"},
    {L"--uninstall", nullptr, &PatcherOptions::uninstall, false,
     L"remove this patch from the data folder through its receipt, instead of\n"
     L"                  applying it: the files come back as they were before it"},
    {L"--over", nullptr, &PatcherOptions::over, false,
     L"install on top of installed patches that changed the bytes this patch was made\n"
     L"                  for, where their receipts show those bytes under them"},
    {L"--json", nullptr, &PatcherOptions::json, false,
     L"print one JSON document of the run (or, with --check, of its plan) instead of\n"
     L"                  its lines, and wait for no key"},
    {L"--help", L"-h", &PatcherOptions::help, true, L"print this text and end"},
    {L"--version", L"-V", &PatcherOptions::version, true, L"print the patcher's version and end"},
};

// Matches the whole word and its case, so "--json=pretty" and "-v" find nothing.
const Switch* FindSwitch(const std::wstring& word) {
  for (const Switch& s : kSwitches) {
    if (word == s.name || (s.shortName && word == s.shortName)) return &s;
  }
  return nullptr;
}

}  // namespace

bool ParsePatcherOptions(const std::vector<std::wstring>& arguments, PatcherOptions* options,
                         std::wstring* error) {
  bool optionsEnd = false;
  bool folderNamed = false;
  for (const std::wstring& word : arguments) {
    // Only the first "--" is the marker; a second one falls through and is read as a folder name.
    if (!optionsEnd && word == L"--") {
      optionsEnd = true;
      continue;
    }
    // A lone "-" is no option; as a folder it is refused below like any name that is not one.
    if (!optionsEnd && word.size() > 1 && word[0] == L'-') {
      const Switch* found = FindSwitch(word);
      if (!found) {
        *error = L"unknown option \"" + word + L"\"";
        return false;
      }
      options->*(found->field) = true;
      continue;
    }
    // An empty folder in the options means that none was named, so an empty word must not pass for
    // one.
    if (word.empty()) {
      *error = L"an empty data folder name";
      return false;
    }
    if (folderNamed) {
      *error = L"more than one data folder: \"" + options->folder + L"\" and \"" + word + L"\"";
      return false;
    }
    options->folder = word;
    folderNamed = true;
  }
  return true;
}

std::wstring PatcherUsage(const std::wstring& program) {
  std::wstring usage = L"usage: " + program;
  for (const Switch& s : kSwitches) {
    if (!s.endsPatcher) usage += std::wstring(L" [") + s.name + L"]";
  }
  usage += L" [DATA_FOLDER]\n       " + program;
  // The first switch follows a space and later ones a bar, giving "--help | --version".
  const wchar_t* separator = L" ";
  for (const Switch& s : kSwitches) {
    if (!s.endsPatcher) continue;
    usage += separator;
    usage += s.name;
    separator = L" | ";
  }
  return usage + L"\n";
}

std::wstring PatcherHelp(const std::wstring& program) {
  std::wstring help = PatcherUsage(program);
  help +=
      L"\n"
      L"Applies the patch it carries to the game's archives, LINKDATA0.BIN to LINKDATA3.BIN and\n"
      L"LINKDATA.idx, in DATA_FOLDER. Dropping the data folder onto the patch names it. Without\n"
      L"DATA_FOLDER: the current folder, or the patch's own folder when only that one holds\n"
      L"LINKDATA.idx. At the end it waits for a key when started on a console or terminal.\n"
      L"Every install leaves a receipt in the data folder (linkpatch.receipt.NNNN), so that it\n"
      L"can be removed again, in any order, with --uninstall or linkpatch-tool uninstall.\n"
      L"\n"
      L"options:\n";
  for (const Switch& s : kSwitches) {
    std::wstring names = std::wstring(L"  ") + s.name;
    if (s.shortName) names += std::wstring(L", ") + s.shortName;
    // Pads to column 18, or by two spaces when the names are too long for it: "  --help, -h" is 12
    // characters and gets 6 spaces, while 20 characters would become 22.
    names.resize(std::max<size_t>(names.size() + 2, 18), L' ');
    help += names + s.help + L"\n";
  }
  help += L"\nexit status:\n";
  help += L"  " + std::to_wstring(kRunSucceeded) + L"  the patch was applied (\"Success!\")\n";
  help += L"  " + std::to_wstring(kRunRefused) +
          L"  the patch or the folder was refused; nothing was written\n";
  help += L"  " + std::to_wstring(kRunFailed) +
          L"  an I/O error stopped the run, the output could not be written, or a usage error\n";
  help += L"  " + std::to_wstring(kRunSkipped) +
          L"  \"Success!\", but records were skipped (a patch without before and after hashes)\n";
  // The statuses here are written out as digits, while the lines above take theirs from the
  // constants, so changing a constant means editing this text too.
  help +=
      L"With --check: the status the run would give. With --uninstall: 0 removed, 1 refused\n"
      L"(not installed here, or its receipt is stale), 2 an I/O error.\n";
  return help;
}
