// make: a patch executable from a manifest.
#include <cstdio>

#include "archive/folder_archives.h"
#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tools/about_options.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/draft_patch.h"
#include "tools/manifest.h"
#include "tools/output_file.h"
#include "tools/patch_writer.h"
#include "tools/states_against.h"
#include "tools/tool_output.h"

namespace {

// The option list after the help text has to hold every option RunMake looks up, besides those
// ReadAboutOptions handles. Exactly one positional word is taken, the manifest, which is why
// RunMake reads positional[0] without a check.
const CommandSyntax kSyntax = {
    "make",
    "usage: linkpatch-tool make -o OUT [--stub PATCHER] [--layout N] [--against DATADIR]\n"
    "                           [--name TEXT] [--version TEXT] [--author TEXT]\n"
    "                           [--description TEXT] MANIFEST\n"
    "\n"
    "Writes the patch executable OUT: the patcher PATCHER (default: linkpatch or linkpatch.exe\n"
    "beside this tool) followed by the payloads, the record table, a check section (hashes of\n"
    "the table and the payloads, so the patcher refuses a damaged download) and the trailer.\n"
    "\n"
    "MANIFEST has one record a line, \"ARCHIVE ENTRY KIND PAYLOAD-FILE\":\n"
    "  ARCHIVE       0..3 (LINKDATA0.BIN .. LINKDATA3.BIN)\n"
    "  ENTRY         entry number in the folder's own numbering, as list prints it for a\n"
    "                folder of the layout (stored in layout-1 numbering; show prints both)\n"
    "  KIND          entry (replace the entry's stored bytes), motion (replace its\n"
    "                0x8400-byte motion block), content (the payload becomes the entry's\n"
    "                content, of any size, appended to its archive) or bytes@OFFSET\n"
    "                (replace the payload's length of bytes at OFFSET of its content)\n"
    "  PAYLOAD-FILE  relative to the manifest's folder\n"
    "\"#\" starts a comment. --layout N (1, 2 or 4; default 1) is the data folder layout the\n"
    "patch is for.\n"
    "\n"
    "--against DATADIR makes the patch for that data folder (opened read-only): the section\n"
    "also records each record's bytes before and after the patch, so that the patcher says\n"
    "\"Already applied\" on a folder that has them and changes nothing on a folder where\n"
    "someone else changed them. Every record the patcher would refuse on DATADIR is refused\n"
    "here, with its manifest line. Without it the patch writes over whatever the folder holds,\n"
    "and make says so on standard error.\n" LINKPATCH_ABOUT_OPTIONS_HELP
    "Exit status 0 when OUT is written, 2 when it is not (a manifest line, PATCHER or DATADIR\n"
    "refused, a file missing or unreadable, an I/O error).\n",
    {"-o", "--stub", "--layout", "--against", "--name", "--version", "--author", "--description"},
    1,
    1,
};

// Writes the patch made against `dataDir`: its draft dry-run there first, for each record's
// before and after hashes. False with `reason` when the output is refused, or with every refusal
// printed and an empty `reason` when the patcher would refuse the folder or a record on it.
bool MakeAgainst(const std::string& dataDir, const std::string& manifest, const StubSource& stub,
                 LayoutType layout, const std::vector<PatchPayload>& records,
                 const std::vector<std::string>& places, const std::string& out,
                 const PatchAbout& about, std::string* reason) {
  // Asked first, so that an output that would be refused costs no draft and no dry run.
  if (!CheckOutputPath(out, reason)) return false;
  // Declared before the draft, which is built on a reference to it: locals are destroyed in
  // reverse order, so the overlay outlives the draft.
  std::unique_ptr<OverlayFileSystem> overlay = ScratchOverlay();
  DraftPatch draft(*overlay);
  std::vector<RecordStates> states;
  // The draft goes to the overlay under the output's own name, still without before and after
  // hashes, since only a run of it on the folder can tell them.
  if (!draft.Write(out, stub, layout, records, PayloadsOf(records), reason, about)) return false;
  // No `reason` is set here because the refusals are already printed; RunMake takes the empty
  // string as the sign to add no message.
  if (!StatesAgainst(dataDir, draft, places, &states)) return false;
  std::vector<std::string> inputs = FolderFilePaths(dataDir);
  // WriteOut gets the manifest and the folder's files as the inputs of this patch, next to the
  // output they are to be told apart from.
  inputs.insert(inputs.begin(), manifest);
  return draft.WriteOut(out, inputs, states, reason);
}

// A folder whose entry counts are another layout's than the patch's: the patcher would refuse it
// with only "Invalid LINKDATA<n>.BIN", so the author is told which layout it is. -1 to go on
// (the patcher's own refusal of a folder it cannot open or of counts of no layout is reported
// where the patch is tried on the folder), else the exit status.
int CheckFolderLayout(const std::string& dataDir, LayoutType layout) {
  FolderArchives folder;
  // A folder that cannot be opened is no error at this point, so the reason is not asked for
  // (nullptr) and the later run on the folder reports it.
  if (!OpenFolderArchives(RealFileSystem(), Utf8ToWide(dataDir), &folder, nullptr)) return -1;
  std::optional<LayoutType> found = LayoutOfCounts(folder.Counts());
  // Goes on both when the counts fit no known layout and when they fit the wanted one; only a
  // clear match with another layout stops the command. With --layout 1 and a folder of layout 2,
  // the message below advises --layout 2.
  if (!found || *found == layout) return -1;
  return Trouble(dataDir, "its entry counts (" + CountsText(folder.Counts()) +
                              ") are those of layout " + std::to_string(*found) + ", not layout " +
                              std::to_string(layout) + "; make the patch with --layout " +
                              std::to_string(*found));
}

}  // namespace

int RunMake(const Words& words) {
  Arguments arguments;
  // A status of 0 or more is an exit status and ends the command; a negative one means the words
  // were parsed and the work goes on. ReadAboutOptions and CheckFolderLayout are used the same
  // way.
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  if (!arguments.options.count("-o")) return UsageError(kSyntax.name, "-o OUT is required");
  LayoutType layout = 1;
  if (arguments.options.count("--layout")) {
    std::optional<LayoutType> parsed = ParseLayout(arguments.options["--layout"]);
    if (!parsed) return UsageError(kSyntax.name, "--layout must be 1, 2 or 4");
    layout = *parsed;
  }
  PatchAbout about;
  if (int status = ReadAboutOptions(kSyntax.name, arguments, &about); status >= 0) return status;
  // DefaultStubPath is asked only when --stub is absent, and the empty path tested next is how it
  // says that it found no patcher.
  std::string stubPath =
      arguments.options.count("--stub") ? arguments.options["--stub"] : DefaultStubPath();
  if (stubPath.empty())
    return Trouble("linkpatch", "no patcher beside this tool; name one with --stub");

  const std::string& manifest = arguments.positional[0];
  std::vector<PatchPayload> records;
  std::vector<std::string> places;
  std::vector<ManifestProblem> problems, warnings;
  bool against = arguments.options.count("--against") != 0;
  if (against) {
    // Comes before the manifest is read, because entry numbers are checked against the layout's
    // counts: with the wrong layout the author would get complaints about single lines instead of
    // the real cause.
    if (int status = CheckFolderLayout(arguments.options["--against"], layout); status >= 0)
      return status;
  }
  // The places of the records are collected only for --against, where MakeAgainst uses them to
  // name the manifest line of a refused record.
  bool accepted =
      ReadManifest(manifest, layout, &records, against ? &places : nullptr, &problems, &warnings);
  // Warnings are printed whether or not the manifest is accepted, and they do not change the exit
  // status.
  for (const ManifestProblem& warning : warnings)
    std::fprintf(stderr, "linkpatch-tool: %s: warning: %s\n", warning.where.c_str(),
                 warning.reason.c_str());
  if (!accepted) {
    // Every problem is listed before the command gives up, so the author can mend the manifest in
    // one go.
    for (const ManifestProblem& problem : problems) Trouble(problem.where, problem.reason);
    return kExitTrouble;
  }
  std::string reason;
  std::optional<StubSource> stub = CheckStub(stubPath, &reason);
  if (!stub) return Trouble(stubPath, reason);
  const std::string& out = arguments.options["-o"];
  // Both ways return false on a refusal, but only MakeAgainst may leave `reason` empty. The plain
  // way has just the manifest to pass as an input, as no data folder takes part.
  bool written =
      against ? MakeAgainst(arguments.options["--against"], manifest, *stub, layout, records,
                            places, out, about, &reason)
              : WritePatchExecutableFile(*stub, layout, records, out, {manifest}, &reason, about);
  // An empty `reason` means the refusals are on standard error already, so only the exit status is
  // left to give.
  if (!written) return reason.empty() ? kExitTrouble : Trouble(out, reason);
  // Goes to standard error, which leaves the summary line below alone on standard output.
  if (!against)
    std::fprintf(stderr,
                 "linkpatch-tool: warning: %s checks nothing: it writes over whatever the folder "
                 "holds; make it with --against DATADIR to have each record's bytes checked "
                 "first\n",
                 out.c_str());
  std::printf("%s: %s, layout %u%s\n", out.c_str(), CountOf(records.size(), "record").c_str(),
              layout, against ? ", made against a data folder" : "");
  return kExitOk;
}
