// diff: the patch that turns one data folder into another.
#include <cstdio>
#include <memory>

#include "archive/folder_files.h"
#include "platform/output_file.h"
#include "tools/cli/about_options.h"
#include "tools/cli/command_line.h"
#include "tools/cli/tool_output.h"
#include "tools/commands/commands.h"
#include "tools/folder/folder_diff.h"
#include "tools/folder/open_folder.h"
#include "tools/patch/checked_patch.h"
#include "tools/patch/draft_patch.h"
#include "tools/patch/dry_run.h"
#include "tools/patch/manifest_writer.h"
#include "tools/patch/patch_writer.h"
#include "tools/patch/stub_program.h"

namespace {

// Compares two data folders and writes a patch executable whose records turn the first into the
// second, with a manifest if one is asked for. The index into diff.changes ties the steps
// together: records, places, payloads and manifest lines use the same one, so none of these lists
// may be sorted or filtered alone. Options, patcher and output folder are checked before the
// folders are opened, and a refused change ends the run before the patch is written. Payloads are
// made again from the open folders when the draft asks for them, so both folders must stay open
// until the end.
const CommandSyntax kSyntax = {
    "diff",
    "usage: linkpatch-tool diff ORIGINAL EDITED -o PATCH [--stub PATCHER] [--manifest-out FILE]\n"
    "                           [--name TEXT] [--version TEXT] [--author TEXT]\n"
    "                           [--description TEXT]\n"
    "\n"
    "Compares the data folders ORIGINAL and EDITED entry by entry, by decoded content, and\n"
    "writes the patch executable PATCH that turns ORIGINAL's entries into EDITED's. Both\n"
    "folders must have the entry counts of one layout (1, 2 or 4); the patch is for it (said\n"
    "on standard error when it is not layout 1).\n"
    "An entry stored differently with the same content is no change. A changed entry becomes\n"
    "the records that cost the patch the fewest bytes: bytes at an offset for each run of\n"
    "changed bytes (nearby runs merged), its motion block, the whole entry, new content, or\n"
    "a delta of its old content (the only two ways when the size changed, both of any\n"
    "size). A change no record can make (an archive's first entry changing size, or changed\n"
    "while compressed) is listed with the reason, and nothing is written. The patch is made\n"
    "against ORIGINAL: its check section holds each record's bytes before and after.\n"
    "--manifest-out FILE also writes the manifest that make turns into the same patch, with\n"
    "its payload files beside it and the make command on its first line.\n"
    "PATCHER is the patcher to append to (default: linkpatch or linkpatch.exe beside this\n"
    "tool); a PATCH named .exe made from one that is not a Windows program is warned of.\n"
    "Exit status 0 when the patch is written or there is no difference, 2 when it is\n"
    "not (a folder or PATCHER cannot be read, an entry cannot be changed by a "
    "patch).\n" LINKPATCH_ABOUT_OPTIONS_HELP,
    2,
    2,
};

struct DiffOptions {
  std::optional<std::string> out, stub, manifestOut;
  AboutOptionValues about;

  // The options point at this object's own fields, which parsing fills in, so the object must stay
  // where it is until ParseCommandLine has returned.
  Options Bound() {
    Options options = {Option::Value("-o", &out), Option::Value("--stub", &stub),
                       Option::Value("--manifest-out", &manifestOut)};
    for (const Option& option : AboutOptions(&about)) options.push_back(option);
    return options;
  }
};

std::string Quoted(const std::string& word) {
  return word.find_first_of(" \t\"'") == std::string::npos ? word : "\"" + word + "\"";
}

// The make command that turns the manifest into the same patch.
std::string MakeCommand(const DiffOptions& options, const std::string& original, LayoutType layout,
                        const PatchAbout& about) {
  // Needs both out and manifestOut to be set: RunDiff has already refused a missing -o and calls
  // this only when --manifest-out was given.
  std::string command = "linkpatch-tool make -o " + Quoted(*options.out);
  if (options.stub) command += " --stub " + Quoted(*options.stub);
  for (const auto& [option, value] : AboutOptionWords(about))
    command += " " + option + " " + Quoted(value);
  // The layout is spelled out even when it is the default, and --against names ORIGINAL because
  // the patch itself is made against that folder.
  return command + " --layout " + std::to_string(layout) + " --against " + Quoted(original) + " " +
         Quoted(*options.manifestOut);
}

// Both folders opened, with the counts of one layout.
Result OpenBoth(FileSystem& files, const std::string& originalDir, const std::string& editedDir,
                FolderArchives* original, FolderArchives* edited, LayoutType* layout) {
  if (Result opened = OpenFolderToRead(files, originalDir, original); !opened.ok()) return opened;
  if (Result opened = OpenFolderToRead(files, editedDir, edited); !opened.ok()) return opened;
  // Only ORIGINAL's counts are looked up; demanding equal counts of EDITED then puts it in the
  // same layout. The caller's layout is set only when both tests pass.
  std::optional<LayoutType> found = LayoutOfCounts(original->Counts());
  if (!found || original->Counts() != edited->Counts())
    return Result::Trouble(
        editedDir, "ORIGINAL has " + CountsText(original->Counts()) + " entries and EDITED " +
                       CountsText(edited->Counts()) +
                       "; both must have the entry counts of one layout (1, 2 or 4)");
  *layout = *found;
  return Result();
}

// The records of the changes, in the patch's numbering, each with its payload's length, and
// where each came from.
void AddChangeRecords(const FolderDiff& diff, PatchToWrite* patch) {
  for (const EntryChange& change : diff.changes) {
    PatchPayload record;
    record.archive = change.archive;
    // Uses patch->layout, so OpenBoth must have filled that in first. The record gets the patch's
    // numbering, while the place pushed below keeps the folder's own number, the one a user can
    // look up.
    record.entry = StoredEntryNumber(patch->layout, change.archive, change.n);
    record.kind = change.kind;
    record.length = change.length;
    record.contentOffset = change.contentOffset;
    patch->records.push_back(std::move(record));
    patch->places.push_back(EntryName(change.archive, change.n));
  }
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
    // For a delta, contentOffset is no position: it holds the size of the content that the delta
    // produces, while length is the size of the delta itself.
    case kKindDelta:
      return "delta, " + CountOf(record.length, "byte") + " for new content of " +
             CountOf(record.contentOffset, "byte");
    default:
      return "whole entry";
  }
}

// Each record's payload, read again from EDITED as it goes into the draft; stops when the entry
// no longer reads as it was compared.
PayloadSource ChangePayloads(FolderArchives& original, FolderArchives& edited,
                             const std::string& editedDir, const FolderDiff& diff,
                             const PatchToWrite& patch) {
  // The cache is shared because the returned function outlives this call and may be copied; copies
  // then work on one cache. The rest is captured by reference, so both folders, editedDir, diff
  // and patch must outlive the returned source.
  auto cache = std::make_shared<EntryContentCache>();
  return [&, cache](size_t i, const PatchSink& put) {
    std::optional<Bytes> payload = ChangePayload(original, edited, diff.changes[i], cache.get());
    // The record's length was fixed when the folders were compared, so a payload of another size
    // can no longer belong to it.
    if (!payload || payload->size() != patch.records[i].length)
      return Result::Trouble(editedDir, "an entry changed while it was being compared");
    // Printed as each payload is handed over, so these lines appear while the draft is being
    // filled, before the closing summary in RunDiff.
    std::printf("%s: %s\n", patch.places[i].c_str(), ChangeText(patch.records[i]).c_str());
    put(payload->data(), static_cast<uint32_t>(payload->size()));
    return Result();
  };
}

// The manifest of the written patch, its payloads read back from the draft; a delta's line names
// the entry's content in both folders, read again.
Result WriteManifest(FileSystem& files, const std::string& path, const std::string& command,
                     const FolderDiff& diff, DraftPatch& draft, FolderArchives& original,
                     FolderArchives& edited, const std::string& editedDir) {
  ManifestWriter manifest(files, path, command);
  for (size_t i = 0; i < diff.changes.size(); ++i) {
    const EntryChange& change = diff.changes[i];
    // For these kinds the payload in the draft is what the manifest needs, so the folders are not
    // read again.
    if (change.kind != kKindDelta) {
      manifest.Add(change.archive, change.n, change.kind, change.contentOffset, draft.Payload(i));
      continue;
    }
    // The draft holds a delta only in its encoded form, while AddDelta takes the whole content
    // before and after, so both are read from the folders, by the folder's own entry number.
    std::optional<Bytes> before = original.archives[change.archive].ReadEntry(change.n);
    std::optional<Bytes> after = edited.archives[change.archive].ReadEntry(change.n);
    if (!before || !after)
      return Result::Trouble(editedDir, "an entry changed while it was being compared");
    manifest.AddDelta(change.archive, change.n, *before, *after);
  }
  manifest.Finish();
  return Result();
}

// The manifest and its payloads go beside each other: their folder must be there before the
// patch is written, so that a missing one leaves nothing behind.
Result CheckManifestOut(FileSystem& files, const std::optional<std::string>& manifest) {
  // Without --manifest-out there is nothing to check, which counts as success.
  if (!manifest) return Result();
  std::string reason, folder;
  if (!CheckOutputPath(files, *manifest, &reason)) return Result::Trouble(*manifest, reason);
  if (!OutputFolderExists(files, *manifest, &folder))
    return Result::Trouble(
        folder, "no such folder, for --manifest-out " + *manifest + "; nothing was written");
  return Result();
}

// Joins one trouble for each refused change and a closing count into a single Result, so that the
// user sees the whole list in one run instead of the first entry only.
Result ListRefused(const std::string& editedDir, const FolderDiff& diff) {
  Result refused;
  for (const RefusedChange& change : diff.refused)
    refused = refused.And(Result::Trouble(EntryName(change.archive, change.n), change.reason));
  return refused.And(Result::Trouble(editedDir, std::to_string(diff.refused.size()) +
                                                    " entries cannot be changed by a patch; "
                                                    "nothing was written"));
}

}  // namespace

int RunDiff(FileSystem& files, const Words& words) {
  DiffOptions options;
  Words positional;
  Result parsed = ParseCommandLine(kSyntax, options.Bound(), words, &positional);
  if (!parsed.ok()) return PrintResult(parsed);
  // The parser does not treat -o as mandatory, so its absence is caught here, before options.out
  // is dereferenced.
  if (!options.out) return PrintResult(Result::Usage(kSyntax.name, "-o PATCH is required"));
  const std::string &originalDir = positional[0], &editedDir = positional[1];
  PatchToWrite patch;
  patch.out = *options.out;
  if (Result about = ReadAboutOptions(kSyntax.name, options.about, &patch.about); !about.ok())
    return PrintResult(about);
  if (Result stub = ChooseStub(files, options.stub, &patch.stub); !stub.ok())
    return PrintResult(stub);
  // Done before the folders are opened, so a mistyped manifest path is reported without waiting
  // for the comparison.
  if (Result manifest = CheckManifestOut(files, options.manifestOut); !manifest.ok())
    return PrintResult(manifest);

  FolderArchives original, edited;
  if (Result opened = OpenBoth(files, originalDir, editedDir, &original, &edited, &patch.layout);
      !opened.ok())
    return PrintResult(opened);
  FolderDiff diff = DiffFolders(original, edited);
  // Must come before the test for no changes: a diff made up only of refused changes could
  // otherwise be reported as no difference, with a successful exit.
  if (!diff.refused.empty()) return PrintResult(ListRefused(editedDir, diff));
  if (diff.changes.empty()) {
    std::printf("no differences in content; no patch written\n");
    return kExitOk;
  }

  if (patch.layout != kDefaultLayout) PrintLayoutTaken(originalDir, patch.layout);
  AddChangeRecords(diff, &patch);
  // Lists the index and the archives of both folders as inputs of the patch. With archives 0 to 3
  // that is five paths a folder, ten in all.
  for (const std::string& folder : {originalDir, editedDir}) {
    patch.inputs.push_back(DataFolderIndexPath(folder));
    for (uint32_t a = 0; a < kArchiveCount; ++a) patch.inputs.push_back(ArchivePath(folder, a));
  }
  // Declared before the draft, which is built on a reference to it: locals are destroyed in
  // reverse order, so the draft goes first.
  std::unique_ptr<OverlayFileSystem> overlay = ScratchOverlay(files);
  DraftPatch draft(files, *overlay);
  Result written = WritePatchAgainst(draft, originalDir, patch,
                                     ChangePayloads(original, edited, editedDir, diff, patch),
                                     RefusedRecords::kStop);
  if (!written.ok()) return PrintResult(written);
  WarnExeName(files, patch.out, patch.stub);
  // Comes after the patch is written because WriteManifest takes payloads back out of the draft,
  // which is filled only by then.
  if (options.manifestOut) {
    Result manifest = WriteManifest(files, *options.manifestOut,
                                    MakeCommand(options, originalDir, patch.layout, patch.about),
                                    diff, draft, original, edited, editedDir);
    if (!manifest.ok()) return PrintResult(manifest);
  }
  std::printf("%s: %s, layout %u\n", patch.out.c_str(),
              CountOf(patch.records.size(), "record").c_str(), patch.layout);
  return kExitOk;
}
