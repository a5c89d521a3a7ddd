// diff: the patch that turns one data folder into another.
#include <cstdio>

#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/folder_diff.h"
#include "tools/manifest_writer.h"
#include "tools/patch_writer.h"
#include "tools/tool_output.h"

namespace {

const CommandSyntax kSyntax = {
    "diff",
    "usage: linkpatch-tool diff ORIGINAL EDITED -o PATCH [--stub PATCHER] [--manifest-out FILE]\n"
    "\n"
    "Compares the data folders ORIGINAL and EDITED entry by entry, by decoded content, and\n"
    "writes the patch executable PATCH that turns ORIGINAL's entries into EDITED's. Both\n"
    "folders must have the entry counts of one layout (1, 2 or 4); the patch is for it.\n"
    "An entry stored differently with the same content is no change. A changed entry becomes\n"
    "a motion record when only its motion block changed, else a whole-entry record when\n"
    "ORIGINAL's entry is uncompressed and keeps its size. Any other change cannot be made by\n"
    "a patch: each such entry is listed with the reason, and nothing is written.\n"
    "--manifest-out FILE also writes the manifest that make turns into the same patch, with\n"
    "its payload files beside it and the make command on its first line.\n"
    "PATCHER is the patcher to append to (default: linkpatch or linkpatch.exe beside this\n"
    "tool). Exit status 0 when the patch is written or there is no difference.\n",
    {"-o", "--stub", "--manifest-out"},
    2,
    2,
};

std::string Quoted(const std::string& word) {
  return word.find_first_of(" \t\"'") == std::string::npos ? word : "\"" + word + "\"";
}

// The make command that turns the manifest into the same patch.
std::string MakeCommand(const Arguments& arguments, LayoutType layout) {
  std::string command = "linkpatch-tool make -o " + Quoted(arguments.options.at("-o"));
  if (arguments.options.count("--stub"))
    command += " --stub " + Quoted(arguments.options.at("--stub"));
  return command + " --layout " + std::to_string(layout) + " " +
         Quoted(arguments.options.at("--manifest-out"));
}

// Both folders opened, with the counts of one layout; else the exit status.
int OpenBoth(const Arguments& arguments, FolderArchives* original, FolderArchives* edited,
             LayoutType* layout) {
  std::string file, reason;
  if (!OpenFolderArchives(arguments.positional[0], original, &file, &reason))
    return Refuse(file, reason);
  if (!OpenFolderArchives(arguments.positional[1], edited, &file, &reason))
    return Refuse(file, reason);
  std::optional<LayoutType> found = LayoutOfCounts(original->Counts());
  if (!found || original->Counts() != edited->Counts())
    return Refuse(arguments.positional[1],
                  "ORIGINAL has " + CountsText(original->Counts()) + " entries and EDITED " +
                      CountsText(edited->Counts()) +
                      "; both must have the entry counts of one layout (1, 2 or 4)");
  *layout = *found;
  return -1;
}

// Reads every change's payload from EDITED into the patch's records, and the manifest's files.
bool CollectRecords(FolderArchives& edited, LayoutType layout, const FolderDiff& diff,
                    ManifestWriter* manifest, std::vector<PayloadRecord>* records) {
  for (const EntryChange& change : diff.changes) {
    std::optional<Bytes> payload = ChangePayload(edited, change);
    if (!payload) return false;
    if (manifest) manifest->Add(change.archive, change.n, change.kind, *payload);
    std::printf("%s: %s\n", EntryName(change.archive, change.n).c_str(),
                change.kind == kKindMotion ? "motion block" : "whole entry");
    records->push_back({change.archive, StoredEntryNumber(layout, change.archive, change.n),
                        change.kind, std::move(*payload)});
  }
  return true;
}

int ListRefused(const Arguments& arguments, const FolderDiff& diff) {
  for (const RefusedChange& refused : diff.refused)
    Refuse(EntryName(refused.archive, refused.n), refused.reason);
  return Refuse(arguments.positional[1], std::to_string(diff.refused.size()) +
                                             " entries cannot be changed by a patch; nothing "
                                             "was written");
}

}  // namespace

int RunDiff(const Words& words) {
  Arguments arguments;
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  if (!arguments.options.count("-o")) return UsageError(kSyntax.name, "-o PATCH is required");
  std::string stubPath =
      arguments.options.count("--stub") ? arguments.options["--stub"] : DefaultStubPath();
  if (stubPath.empty())
    return Refuse("linkpatch", "no patcher beside this tool; name one with --stub");
  std::string reason;
  std::optional<Bytes> stub = ReadStub(stubPath, &reason);
  if (!stub) return Refuse(stubPath, reason);

  FolderArchives original, edited;
  LayoutType layout = 1;
  if (int status = OpenBoth(arguments, &original, &edited, &layout); status >= 0) return status;
  FolderDiff diff = DiffFolders(original, edited);
  if (!diff.refused.empty()) return ListRefused(arguments, diff);
  if (diff.changes.empty()) {
    std::printf("no differences in content; no patch written\n");
    return kExitOk;
  }

  std::optional<ManifestWriter> manifest;
  if (arguments.options.count("--manifest-out"))
    manifest.emplace(arguments.options["--manifest-out"], MakeCommand(arguments, layout));
  std::vector<PayloadRecord> records;
  if (!CollectRecords(edited, layout, diff, manifest ? &*manifest : nullptr, &records))
    return Refuse(arguments.positional[1], "an entry changed while it was being compared");
  const std::string& out = arguments.options["-o"];
  if (!WritePatchExecutableFile(*stub, layout, records, out, &reason)) return Refuse(out, reason);
  if (manifest) manifest->Finish();
  std::printf("%s: %zu records, layout %u\n", out.c_str(), records.size(), layout);
  return kExitOk;
}
