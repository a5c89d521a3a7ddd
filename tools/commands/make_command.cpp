// make: a patch executable from a manifest.
#include <cstdio>
#include <memory>

#include "app/patch/content_hash.h"
#include "archive/folder_layout.h"
#include "authoring/file_bytes.h"
#include "tools/cli/about_options.h"
#include "tools/cli/command_line.h"
#include "tools/cli/numbers.h"
#include "tools/cli/tool_output.h"
#include "tools/commands/commands.h"
#include "tools/folder/open_folder.h"
#include "tools/patch/checked_patch.h"
#include "tools/patch/delta_encoder.h"
#include "tools/patch/draft_patch.h"
#include "tools/patch/dry_run.h"
#include "tools/patch/manifest.h"
#include "tools/patch/patch_writer.h"
#include "tools/patch/stub_program.h"

namespace {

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
    "                content, of any size, appended to its archive), bytes@OFFSET\n"
    "                (replace the payload's length of bytes at OFFSET of its content) or\n"
    "                delta, with two files, OLD-FILE NEW-FILE (the entry's decoded content\n"
    "                before and after: the patch carries only the change)\n"
    "  PAYLOAD-FILE  relative to the manifest's folder\n"
    "\"#\" starts a comment. --layout N (1, 2 or 4) is the data folder layout the patch is for;\n"
    "without it, a patch made --against DATADIR is for DATADIR's layout (said on standard\n"
    "error when it is not layout 1), another for layout 1. An OUT named .exe made from a\n"
    "PATCHER that is not a Windows program is warned of: players on Windows need the\n"
    "Windows patcher, linkpatch.exe, as PATCHER.\n"
    "\n"
    "--against DATADIR makes the patch for that data folder (opened read-only): the section\n"
    "also records each record's bytes before and after the patch, so that the patcher says\n"
    "\"Already applied\" on a folder that has them and changes nothing on a folder where\n"
    "someone else changed them. Every record the patcher would refuse on DATADIR is refused\n"
    "here, with its manifest line. A content record goes as a delta of the entry DATADIR holds\n"
    "when that makes the patch smaller. Without --against the patch writes over whatever the\n"
    "folder holds, and make says so on standard error.\n" LINKPATCH_ABOUT_OPTIONS_HELP
    "Exit status 0 when OUT is written, 2 when it is not (a manifest line, PATCHER or DATADIR\n"
    "refused, a file missing or unreadable, an I/O error).\n",
    1,
    1,
};

struct MakeOptions {
  std::optional<std::string> out, stub, layout, against;
  AboutOptionValues about;

  Options Bound() {
    Options options = {Option::Value("-o", &out), Option::Value("--stub", &stub),
                       Option::Value("--layout", &layout), Option::Value("--against", &against)};
    for (const Option& option : AboutOptions(&about)) options.push_back(option);
    return options;
  }
};

// The layout of a patch made against `dataDir`: without --layout (`given`), the one the folder's
// entry counts are, said on standard error when it is not layout 1, the one a patch made without
// a folder is for. A given layout that is not the folder's is refused:
// the patcher would refuse the folder with only "Invalid LINKDATA<n>.BIN", so the author is told
// which layout it is. Goes on with the given layout (or layout 1) when the folder's counts are no
// layout's, or it cannot be opened: the patcher's own refusal of those is reported where the
// patch is tried on the folder.
Result ChooseFolderLayout(FileSystem& files, const std::string& dataDir,
                          std::optional<LayoutType> given, LayoutType* layout) {
  FolderArchives folder;
  if (!OpenFolderToRead(files, dataDir, &folder).ok()) return Result();
  std::optional<LayoutType> found = LayoutOfCounts(folder.Counts());
  if (!found) return Result();
  if (!given) {
    *layout = *found;
    if (*found != kDefaultLayout) PrintLayoutTaken(dataDir, *found);
    return Result();
  }
  if (*found == *given) return Result();
  return Result::Trouble(dataDir, "its entry counts (" + CountsText(folder.Counts()) +
                                      ") are those of layout " + std::to_string(*found) +
                                      ", not layout " + std::to_string(*given) +
                                      "; make the patch with --layout " + std::to_string(*found));
}

// The manifest's records, its warnings printed; stops with every problem of its lines.
Result LoadManifest(FileSystem& files, const std::string& manifest, LayoutType layout,
                    PatchToWrite* patch) {
  std::vector<ManifestProblem> problems, warnings;
  bool accepted =
      ReadManifest(files, manifest, layout, &patch->records, &patch->places, &problems, &warnings);
  for (const ManifestProblem& warning : warnings)
    std::fprintf(stderr, "linkpatch-tool: %s: warning: %s\n", warning.where.c_str(),
                 warning.reason.c_str());
  Result refused;
  if (!accepted) {
    for (const ManifestProblem& problem : problems)
      refused = refused.And(Result::Trouble(problem.where, problem.reason));
  }
  return refused;
}

// Each content record of a patch made against `dataDir` carried as a delta of the entry the
// folder holds where that costs the patch fewer bytes: the same new content, as its change. One
// entry at a time is in memory. An entry the folder cannot give keeps its content record, which
// the patch's run there then judges.
Result CheaperAsDeltas(FileSystem& files, const std::string& dataDir, PatchToWrite* patch) {
  FolderArchives folder;
  if (Result opened = OpenFolderToRead(files, dataDir, &folder); !opened.ok()) return opened;
  for (PatchPayload& record : patch->records) {
    if (record.kind != kKindNewContent || record.length > UINT32_MAX) continue;
    uint32_t n = ConvertEntryNumber(patch->layout, record.archive, record.entry);
    std::optional<Bytes> before = folder.archives[record.archive].ReadEntry(n);
    if (!before) continue;
    Bytes after = record.path.empty() ? record.bytes : ReadFileBytes(files, record.path);
    Bytes delta = EncodeDelta(*before, after);
    if (delta.size() >= after.size()) continue;
    record.kind = kKindDelta;
    record.contentOffset = static_cast<uint32_t>(after.size());
    record.deltaSource = HashBytes(before->data(), before->size());
    record.path.clear();
    record.bytes = std::move(delta);
    record.length = record.bytes.size();
  }
  return Result();
}

// Writes `patch`, made from `manifest`, against the folder `against` when there is one.
Result WriteMadePatch(FileSystem& files, const std::string& manifest,
                      const std::optional<std::string>& against, PatchToWrite* patch) {
  if (!against) {
    patch->inputs = {manifest};
    return WritePatch(files, *patch);
  }
  if (Result cheaper = CheaperAsDeltas(files, *against, patch); !cheaper.ok()) return cheaper;
  patch->inputs = FolderFilePaths(*against);
  patch->inputs.insert(patch->inputs.begin(), manifest);
  std::unique_ptr<OverlayFileSystem> overlay = ScratchOverlay(files);
  DraftPatch draft(files, *overlay);
  return WritePatchAgainst(draft, *against, *patch, PayloadsOf(files, patch->records),
                           RefusedRecords::kStop);
}

}  // namespace

int RunMake(FileSystem& files, const Words& words) {
  MakeOptions options;
  Words positional;
  Result parsed = ParseCommandLine(kSyntax, options.Bound(), words, &positional);
  if (!parsed.ok()) return PrintResult(parsed);
  if (!options.out) return PrintResult(Result::Usage(kSyntax.name, "-o OUT is required"));
  PatchToWrite patch;
  patch.out = *options.out;
  std::optional<LayoutType> given;
  if (options.layout) {
    given = ParseLayout(*options.layout);
    if (!given) return PrintResult(Result::Usage(kSyntax.name, "--layout must be 1, 2 or 4"));
    patch.layout = *given;
  }
  if (Result about = ReadAboutOptions(kSyntax.name, options.about, &patch.about); !about.ok())
    return PrintResult(about);
  std::string stubPath;
  if (Result found = FindStub(files, options.stub, &stubPath); !found.ok())
    return PrintResult(found);

  const std::string& manifest = positional[0];
  if (options.against) {
    if (Result fits = ChooseFolderLayout(files, *options.against, given, &patch.layout); !fits.ok())
      return PrintResult(fits);
  }
  if (Result read = LoadManifest(files, manifest, patch.layout, &patch); !read.ok())
    return PrintResult(read);
  if (Result stub = CheckStub(files, stubPath, &patch.stub); !stub.ok()) return PrintResult(stub);
  Result written = WriteMadePatch(files, manifest, options.against, &patch);
  if (!written.ok()) return PrintResult(written);
  if (!options.against)
    std::fprintf(stderr,
                 "linkpatch-tool: warning: %s checks nothing: it writes over whatever the folder "
                 "holds; make it with --against DATADIR to have each record's bytes checked "
                 "first\n",
                 patch.out.c_str());
  WarnExeName(files, patch.out, patch.stub);
  std::printf("%s: %s, layout %u%s\n", patch.out.c_str(),
              CountOf(patch.records.size(), "record").c_str(), patch.layout,
              options.against ? ", made against a data folder" : "");
  return kExitOk;
}
