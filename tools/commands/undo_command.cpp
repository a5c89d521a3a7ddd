// undo: the patch that writes back what a patch will overwrite.
#include <cstdio>

#include "archive/folder_files.h"
#include "platform/overlay_file_system.h"
#include "tools/cli/command_line.h"
#include "tools/cli/tool_output.h"
#include "tools/commands/commands.h"
#include "tools/patch/checked_patch.h"
#include "tools/patch/draft_patch.h"
#include "tools/patch/dry_run.h"
#include "tools/patch/patch_file.h"
#include "tools/patch/patch_state.h"
#include "tools/patch/patch_writer.h"

namespace {

const CommandSyntax kSyntax = {
    "undo",
    "usage: linkpatch-tool undo PATCH DATADIR -o UNDO [--stub PATCHER]\n"
    "\n"
    "Before PATCH is applied to DATADIR, writes the patch executable UNDO that puts back every\n"
    "byte PATCH will overwrite: the player's backup, about as large as PATCH (it carries the\n"
    "patcher and every byte PATCH overwrites) instead of a copy of the archives. For a\n"
    "compressed motion entry it holds the motion block of the decoded entry; the entry stays\n"
    "expanded after the undo, with its original content. Records the patcher would refuse are\n"
    "left out. The stub is PATCH's own (everything before its patch block) unless PATCHER is\n"
    "named. DATADIR is opened read-only. UNDO's check section holds the patched bytes as its\n"
    "before and the original ones as its after, so an undo run twice says \"Already applied\".\n"
    "A folder where PATCH is already applied is refused: its \"original\" bytes would be the\n"
    "patch's own.\n"
    "Exit status 0 when UNDO is written, 2 when it is not.\n",
    2,
    2,
};

// The undo's records: each write's replaced bytes, latest first, so that where two records
// touch the same bytes the oldest content is written last. Entry numbers stay as stored, so
// the patcher converts them as it does the patch's. `replacedAt` gets where each record's
// payload lies in the run's store of replaced bytes.
void AddUndoRecords(const DryRun& run, PatchToWrite* undo, std::vector<uint64_t>* replacedAt) {
  for (auto step = run.steps.rbegin(); step != run.steps.rend(); ++step) {
    if (step->target.outcome != RecordOutcome::kWrite) continue;
    PatchPayload record;
    record.archive = step->record.archive;
    record.entry = step->record.entry;
    // A delta's entry gets its old content back as new content: the bytes kept are all of it.
    bool delta = step->record.kind == kKindDelta;
    record.kind = delta ? kKindNewContent : step->record.kind;
    record.contentOffset = delta ? 0 : step->record.contentOffset;
    record.length = step->replacedLength;
    undo->records.push_back(std::move(record));
    replacedAt->push_back(step->replacedAt);
  }
}

// The stub: --stub's, else the patch's own, read through the patch as it was loaded.
Result UndoStub(FileSystem& files, const std::optional<std::string>& named, const PatchFile& patch,
                StubSource* stub) {
  if (named) return CheckStub(files, *named, stub);
  *stub =
      StubSource{patch.path, PatchBlockStart(patch.trailer(), patch.records()), patch.loaded.exe};
  if (patch.loaded.exe->GetLength() < stub->length)
    return Result::Trouble(patch.path, "the file ended before its patch block");
  return Result();
}

}  // namespace

int RunUndo(FileSystem& files, const Words& words) {
  std::optional<std::string> out, stub;
  Words positional;
  Result parsed = ParseCommandLine(
      kSyntax, {Option::Value("-o", &out), Option::Value("--stub", &stub)}, words, &positional);
  if (!parsed.ok()) return PrintResult(parsed);
  if (!out) return PrintResult(Result::Usage(kSyntax.name, "-o UNDO is required"));
  const std::string &patchPath = positional[0], &dataDir = positional[1];
  PatchFile patch;
  if (Result loaded = LoadPatchFile(files, patchPath, PatchUse::kRun, &patch); !loaded.ok())
    return PrintResult(loaded);

  // The patch's run on the folder, each write's replaced bytes kept aside.
  std::unique_ptr<OverlayFileSystem> overlay = ScratchOverlay(files);
  CFileException error;
  std::unique_ptr<FileHandle> replaced = OpenScratchFile(&error);
  if (!replaced) throw error;
  DryRun run = RunDry(patch, *overlay, dataDir, replaced.get());
  if (!run.failure.empty()) return PrintResult(Result::Failure(run.failure));
  if (AnyApplied(JudgePatch(patch, run)))
    return PrintResult(
        Result::Trouble(dataDir,
                        "the patch is already applied here; make its undo from the folder before "
                        "applying it"));
  if (!run.refusal.empty())
    return PrintResult(Result::Trouble(dataDir, "the patch would stop here: " + run.refusal));
  PatchToWrite undo;
  undo.out = *out;
  undo.layout = patch.trailer().layoutType;
  std::vector<uint64_t> replacedAt;
  AddUndoRecords(run, &undo, &replacedAt);
  if (Result chosen = UndoStub(files, stub, patch, &undo.stub); !chosen.ok())
    return PrintResult(chosen);
  undo.inputs = FolderFilePaths(dataDir);
  undo.inputs.insert(undo.inputs.begin(), patchPath);

  // The undo made against the folder the patch leaves, in the same overlay: its own before and
  // after bytes.
  DraftPatch draft(files, *overlay);
  PayloadSource payloads = [&](size_t i, const PatchSink& put) {
    replaced->Seek(static_cast<int64_t>(replacedAt[i]), CFile::kBegin);
    CopyPieces([&](uint8_t* bytes, uint32_t count) { return replaced->Read(bytes, count); },
               undo.records[i].length, L"scratch file", L"file ends early", put);
    return Result();
  };
  if (Result written = WritePatchAgainst(draft, dataDir, undo, payloads, RefusedRecords::kKeep);
      !written.ok())
    return PrintResult(written);
  std::printf("%s: %s (of %zu in %s), layout %u\n", undo.out.c_str(),
              CountOf(undo.records.size(), "record").c_str(), run.steps.size(), patchPath.c_str(),
              undo.layout);
  return kExitOk;
}
