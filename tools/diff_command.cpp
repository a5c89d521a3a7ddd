// diff: the patch that turns one data folder into another.
#include <cstdio>
#include <memory>

#include "archive/folder_archives.h"
#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tools/about_options.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/draft_patch.h"
#include "tools/folder_diff.h"
#include "tools/manifest_writer.h"
#include "tools/output_file.h"
#include "tools/patch_writer.h"
#include "tools/states_against.h"
#include "tools/tool_output.h"

namespace {

// Checks the options, patcher and manifest folder, compares the two data folders, and writes the
// differences as a patch. The patch is first drafted in a scratch overlay, judged against ORIGINAL
// to learn the bytes before and after each record, and only then written out. The list of changes,
// the records and their place names run in parallel, and one index serves all three as well as the
// payloads in the draft. The optional manifest comes last, from the finished draft.
const CommandSyntax kSyntax = {
    "diff",
    "usage: linkpatch-tool diff ORIGINAL EDITED -o PATCH [--stub PATCHER] [--manifest-out FILE]\n"
    "                           [--name TEXT] [--version TEXT] [--author TEXT]\n"
    "                           [--description TEXT]\n"
    "\n"
    "Compares the data folders ORIGINAL and EDITED entry by entry, by decoded content, and\n"
    "writes the patch executable PATCH that turns ORIGINAL's entries into EDITED's. Both\n"
    "folders must have the entry counts of one layout (1, 2 or 4); the patch is for it.\n"
    "An entry stored differently with the same content is no change. A changed entry becomes\n"
    "the records that cost the patch the fewest bytes: bytes at an offset for each run of\n"
    "changed bytes (nearby runs merged), its motion block, the whole entry, or new content\n"
    "(of any size; the only way when the size changed). A change no record can make (an\n"
    "archive's first entry changing size, or changed while compressed) is listed with the\n"
    "reason, and nothing is written. The patch is made against ORIGINAL: its check section\n"
    "holds each record's bytes before and after.\n"
    "--manifest-out FILE also writes the manifest that make turns into the same patch, with\n"
    "its payload files beside it and the make command on its first line.\n"
    "PATCHER is the patcher to append to (default: linkpatch or linkpatch.exe beside this\n"
    "tool). Exit status 0 when the patch is written or there is no difference, 2 when it is\n"
    "not (a folder or PATCHER cannot be read, an entry cannot be changed by a "
    "patch).\n" LINKPATCH_ABOUT_OPTIONS_HELP,
    {"-o", "--stub", "--manifest-out", "--name", "--version", "--author", "--description"},
    2,
    2,
};

// Words with a space, tab or quote are wrapped: my mod.exe becomes "my mod.exe", while a.exe stays
// bare.
std::string Quoted(const std::string& word) {
  return word.find_first_of(" \t\"'") == std::string::npos ? word : "\"" + word + "\"";
}

// The make command that turns the manifest into the same patch.
std::string MakeCommand(const Arguments& arguments, LayoutType layout, const PatchAbout& about) {
  // The at() calls throw when an option is absent, so this may be called only when both -o and
  // --manifest-out were given.
  std::string command = "linkpatch-tool make -o " + Quoted(arguments.options.at("-o"));
  if (arguments.options.count("--stub"))
    command += " --stub " + Quoted(arguments.options.at("--stub"));
  for (const auto& [option, value] : AboutOptionWords(about))
    command += " " + option + " " + Quoted(value);
  return command + " --layout " + std::to_string(layout) + " --against " +
         Quoted(arguments.positional[0]) + " " + Quoted(arguments.options.at("--manifest-out"));
}

// Both folders opened, with the counts of one layout; else the exit status.
int OpenBoth(const Arguments& arguments, FolderArchives* original, FolderArchives* edited,
             LayoutType* layout) {
  // The second folder is not tried when the first fails, so `failure` describes the one that
  // stopped the opening.
  ArchiveOpenFailure failure;
  if (!OpenFolderArchives(RealFileSystem(), Utf8ToWide(arguments.positional[0]), original,
                          &failure) ||
      !OpenFolderArchives(RealFileSystem(), Utf8ToWide(arguments.positional[1]), edited, &failure))
    return Trouble(WideToUtf8(failure.path), WideToUtf8(failure.reason));
  std::optional<LayoutType> found = LayoutOfCounts(original->Counts());
  // Testing ORIGINAL for a known layout and EDITED for equal counts is enough to put both in the
  // same layout.
  if (!found || original->Counts() != edited->Counts())
    return Trouble(arguments.positional[1],
                   "ORIGINAL has " + CountsText(original->Counts()) + " entries and EDITED " +
                       CountsText(edited->Counts()) +
                       "; both must have the entry counts of one layout (1, 2 or 4)");
  *layout = *found;
  // -1 tells the caller to go on; exit statuses are 0 or more.
  return -1;
}

// The records of the changes, in the patch's numbering, each with its payload's length, and
// where each came from.
std::vector<PatchPayload> ChangeRecords(LayoutType layout, const FolderDiff& diff,
                                        std::vector<std::string>* places) {
  // Only descriptions and lengths are collected here; the payload bytes are read later by
  // ChangePayloads. Each change adds exactly one record and one place, which keeps the positions
  // in step.
  std::vector<PatchPayload> records;
  for (const EntryChange& change : diff.changes) {
    PatchPayload record;
    record.archive = change.archive;
    // The record takes the patch's numbering, while the place name below keeps the folder's, which
    // is what the printed lines show.
    record.entry = StoredEntryNumber(layout, change.archive, change.n);
    record.kind = change.kind;
    record.length = change.length;
    record.contentOffset = change.contentOffset;
    records.push_back(std::move(record));
    places->push_back(EntryName(change.archive, change.n));
  }
  return records;
}

// What a record of the diff does, as its line says it.
std::string ChangeText(const PatchPayload& record) {
  switch (record.kind) {
    case kKindMotion:
      return "motion block";
    case kKindNewContent:
      return "new content, " + CountOf(record.length, "byte");
    case kKindBytes:
      return CountOf(record.length, "byte") + " at " + std::to_string(record.contentOffset);
    default:
      return "whole entry";
  }
}

// Each record's payload, read again from EDITED as it goes into the draft; none when the entry
// no longer reads as it was compared.
PayloadSource ChangePayloads(FolderArchives& edited, const FolderDiff& diff,
                             const std::vector<PatchPayload>& records,
                             const std::vector<std::string>& places) {
  // The cache is shared so that it lives on in the returned function. Everything else is captured
  // by reference: the folder, diff, records and places must outlive that function, as they do in
  // RunDiff.
  auto cache = std::make_shared<EntryContentCache>();
  return [&, cache](size_t i, const PatchSink& put) {
    std::optional<Bytes> payload = ChangePayload(edited, diff.changes[i], cache.get());
    // The record's length was fixed when the folders were compared, so a payload of another size
    // means EDITED has changed since, and the draft must not go on.
    if (!payload || payload->size() != records[i].length) return false;
    std::printf("%s: %s\n", places[i].c_str(), ChangeText(records[i]).c_str());
    put(payload->data(), static_cast<uint32_t>(payload->size()));
    return true;
  };
}

// The manifest of the written patch, its payloads read back from the draft.
void WriteManifest(const std::string& path, const std::string& command, const FolderDiff& diff,
                   DraftPatch& draft) {
  // Payloads are taken from the draft rather than read from EDITED again, so the manifest matches
  // the patch even if EDITED changes in the meantime. The entry numbers are the folder's own,
  // unlike those in the records.
  ManifestWriter manifest(path, command);
  for (size_t i = 0; i < diff.changes.size(); ++i)
    manifest.Add(diff.changes[i].archive, diff.changes[i].n, diff.changes[i].kind,
                 diff.changes[i].contentOffset, draft.Payload(i));
  manifest.Finish();
}

// The manifest and its payloads go beside each other: their folder must be there before the
// patch is written, so that a missing one leaves nothing behind. -1 to go on, else the status.
int CheckManifestOut(const Arguments& arguments) {
  auto manifest = arguments.options.find("--manifest-out");
  if (manifest == arguments.options.end()) return -1;
  std::string reason, folder;
  if (!CheckOutputPath(manifest->second, &reason)) return Trouble(manifest->second, reason);
  if (!OutputFolderExists(manifest->second, &folder))
    return Trouble(
        folder, "no such folder, for --manifest-out " + manifest->second + "; nothing was written");
  return -1;
}

int ListRefused(const Arguments& arguments, const FolderDiff& diff) {
  // Each refused change gets its own line and the status returned for it is dropped; the closing
  // line gives the command's status.
  for (const RefusedChange& refused : diff.refused)
    Trouble(EntryName(refused.archive, refused.n), refused.reason);
  return Trouble(arguments.positional[1], std::to_string(diff.refused.size()) +
                                              " entries cannot be changed by a patch; nothing "
                                              "was written");
}

}  // namespace

int RunDiff(const Words& words) {
  Arguments arguments;
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  if (!arguments.options.count("-o")) return UsageError(kSyntax.name, "-o PATCH is required");
  PatchAbout about;
  if (int status = ReadAboutOptions(kSyntax.name, arguments, &about); status >= 0) return status;
  std::string stubPath =
      arguments.options.count("--stub") ? arguments.options["--stub"] : DefaultStubPath();
  if (stubPath.empty())
    return Trouble("linkpatch", "no patcher beside this tool; name one with --stub");
  std::string reason;
  // The patcher and the manifest's folder are checked before the data folders are opened, so a
  // mistake there does not cost a full comparison.
  std::optional<StubSource> stub = CheckStub(stubPath, &reason);
  if (!stub) return Trouble(stubPath, reason);
  if (int status = CheckManifestOut(arguments); status >= 0) return status;

  FolderArchives original, edited;
  LayoutType layout = 1;
  if (int status = OpenBoth(arguments, &original, &edited, &layout); status >= 0) return status;
  FolderDiff diff = DiffFolders(original, edited);
  // One refused change is enough to stop here, even if all the others could be made into records.
  if (!diff.refused.empty()) return ListRefused(arguments, diff);
  // Folders with equal content end in success with neither patch nor manifest written, and before
  // the path given with -o has been checked.
  if (diff.changes.empty()) {
    std::printf("no differences in content; no patch written\n");
    return kExitOk;
  }

  const std::string& out = arguments.options["-o"];
  if (!CheckOutputPath(out, &reason)) return Trouble(out, reason);
  std::vector<std::string> places;
  std::vector<PatchPayload> records = ChangeRecords(layout, diff, &places);
  // The overlay is declared before the draft that refers to it, so it is destroyed after it. Until
  // WriteOut, the patch exists only there.
  std::unique_ptr<OverlayFileSystem> overlay = ScratchOverlay();
  DraftPatch draft(*overlay);
  if (!draft.Write(out, *stub, layout, records, ChangePayloads(edited, diff, records, places),
                   &reason, about))
    return reason.empty()
               ? Trouble(arguments.positional[1], "an entry changed while it was being compared")
               : Trouble(out, reason);
  std::vector<RecordStates> states;
  // This needs the complete draft: it works out what each record finds in ORIGINAL and leaves
  // behind, and WriteOut takes those states along into the patch.
  if (!StatesAgainst(arguments.positional[0], draft, places, &states)) return kExitTrouble;
  std::vector<std::string> inputs;
  // Both folders' files are listed so that the output cannot be one of the files being read: an
  // index and four archives each, 10 paths in all.
  for (const std::string& folder : {arguments.positional[0], arguments.positional[1]}) {
    inputs.push_back(DataFolderIndexPath(folder));
    for (uint32_t a = 0; a < kArchiveCount; ++a) inputs.push_back(ArchivePath(folder, a));
  }
  if (!draft.WriteOut(out, inputs, states, &reason)) return Trouble(out, reason);
  // The manifest waits until the patch is really written, so a failed write leaves no manifest
  // describing it.
  if (arguments.options.count("--manifest-out"))
    WriteManifest(arguments.options["--manifest-out"], MakeCommand(arguments, layout, about), diff,
                  draft);
  std::printf("%s: %s, layout %u\n", out.c_str(), CountOf(records.size(), "record").c_str(),
              layout);
  return kExitOk;
}
