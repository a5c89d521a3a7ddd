// undo: the patch that writes back what a patch will overwrite.
#include <cstdio>

#include "archive/folder_files.h"
#include "platform/overlay_file_system.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/draft_patch.h"
#include "tools/dry_run.h"
#include "tools/output_file.h"
#include "tools/patch_file.h"
#include "tools/patch_writer.h"
#include "tools/tool_output.h"

namespace {

const CommandSyntax kSyntax = {
    "undo",
    "usage: linkpatch-tool undo PATCH DATADIR -o UNDO [--stub PATCHER]\n"
    "\n"
    "Before PATCH is applied to DATADIR, writes the patch executable UNDO that puts back every\n"
    "byte PATCH will overwrite: the player's backup, a few KB instead of the archives. For a\n"
    "compressed motion entry it holds the motion block of the decoded entry; the entry stays\n"
    "expanded after the undo, with its original content. Records the patcher would refuse are\n"
    "left out. The stub is PATCH's own (everything before its patch block) unless PATCHER is\n"
    "named. DATADIR is opened read-only. UNDO's check section holds the patched bytes as its\n"
    "before and the original ones as its after, so an undo run twice says \"Already applied\".\n"
    "A folder where PATCH is already applied is refused: its \"original\" bytes would be the\n"
    "patch's own.\n"
    "Exit status 0 when UNDO is written, 2 when it is not.\n",
    {"-o", "--stub"},
    2,
    2,
};

// The undo's records: each write's replaced bytes, latest first, so that where two records
// touch the same bytes the oldest content is written last. Entry numbers stay as stored, so
// the patcher converts them as it does the patch's.
// `replacedAt` gets where each record's payload lies in the run's store of replaced bytes.
std::vector<PatchPayload> UndoRecords(const DryRun& run, std::vector<uint64_t>* replacedAt) {
  std::vector<PatchPayload> records;
  for (auto step = run.steps.rbegin(); step != run.steps.rend(); ++step) {
    if (step->target.outcome != RecordOutcome::kWrite) continue;
    PatchPayload record;
    record.archive = step->record.archive;
    record.entry = step->record.entry;
    record.kind = step->record.kind;
    record.contentOffset = step->record.contentOffset;
    record.length = step->replacedLength;
    records.push_back(std::move(record));
    replacedAt->push_back(step->replacedAt);
  }
  return records;
}

// True when a record already holds what the patch writes: the plan found its after bytes (a
// record that changes nothing aside), or, for a patch made without them, its payload.
bool AlreadyApplied(CFile& patch, const std::vector<PatchRecord>& records,
                    const CheckSection& section, const DryRun& run) {
  if (section.hasStates) {
    size_t planned = 0;
    for (size_t i = 0; i < records.size() && planned < run.planned.size(); ++i) {
      if (records[i].payloadLength == 0) continue;
      bool changes = section.states[i].before != section.states[i].after;
      if (run.planned[planned++].state == PlannedState::kAlreadyApplied && changes) return true;
    }
    return false;
  }
  for (const DryRunStep& step : run.steps) {
    if (step.target.outcome != RecordOutcome::kWrite) continue;
    std::vector<uint8_t> payload(step.record.payloadLength);
    patch.Seek(step.record.payloadOffset, CFile::kBegin);
    if (patch.Read(payload.data(), step.record.payloadLength) != payload.size()) return false;
    if (step.states.before == HashBytes(payload.data(), payload.size())) return true;
  }
  return false;
}

}  // namespace

int RunUndo(const Words& words) {
  Arguments arguments;
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  if (!arguments.options.count("-o")) return UsageError(kSyntax.name, "-o UNDO is required");
  const std::string& patchPath = arguments.positional[0];
  const std::string& dataDir = arguments.positional[1];
  CFile patch;
  PatchTrailer trailer;
  std::vector<PatchRecord> records;
  CheckSection section;
  if (!LoadPatchFile(patchPath, &patch, &trailer, &records, &section)) return kExitTrouble;

  std::unique_ptr<OverlayFileSystem> overlay = ScratchOverlay();
  CFileException error;
  std::unique_ptr<FileHandle> replaced = OpenScratchFile(&error);
  if (!replaced) throw error;
  DryRun run = RunDry(patchPath, dataDir, overlay.get(), replaced.get(), &patch);
  if (!run.failure.empty()) return Fail(run.failure);
  if (AlreadyApplied(patch, records, section, run))
    return Trouble(dataDir,
                   "the patch is already applied here; make its undo from the folder before "
                   "applying it");
  if (!run.refusal.empty()) return Trouble(dataDir, "the patch would stop here: " + run.refusal);
  std::vector<uint64_t> replacedAt;
  std::vector<PatchPayload> undo = UndoRecords(run, &replacedAt);

  std::string reason;
  // The stub comes through the handle the patch was loaded and verified through.
  std::optional<StubSource> stub = StubSource{patchPath, PatchBlockStart(trailer, records), &patch};
  if (arguments.options.count("--stub")) {
    stub = CheckStub(arguments.options["--stub"], &reason);
    if (!stub) return Trouble(arguments.options["--stub"], reason);
  } else if (patch.GetLength() < stub->length) {
    return Trouble(patchPath, "the file ended before its patch block");
  }
  const std::string& out = arguments.options["-o"];
  if (!CheckOutputPath(out, &reason)) return Trouble(out, reason);
  // The undo run on the folder the patch leaves: its own before and after bytes.
  DraftPatch draft(*overlay);
  PayloadSource payloads = [&](size_t i, const PatchSink& put) {
    replaced->Seek(static_cast<int64_t>(replacedAt[i]), CFile::kBegin);
    CopyPieces([&](uint8_t* bytes, uint32_t count) { return replaced->Read(bytes, count); },
               undo[i].length, L"scratch file", L"file ends early", put);
    return true;
  };
  if (!draft.Write(out, *stub, trailer.layoutType, undo, payloads, &reason))
    return Trouble(out, reason);
  DryRun undoRun = draft.Run(dataDir);
  if (!undoRun.failure.empty()) return Fail(undoRun.failure);
  std::vector<RecordStates> states;
  for (const DryRunStep& step : undoRun.steps) states.push_back(step.states);
  if (states.size() != undo.size())
    return Trouble(dataDir, "the undo would not run on the folder the patch leaves");
  std::vector<std::string> inputs = FolderFilePaths(dataDir);
  inputs.insert(inputs.begin(), patchPath);
  if (!draft.WriteOut(out, inputs, states, &reason)) return Trouble(out, reason);
  std::printf("%s: %s (of %zu in %s), layout %u\n", out.c_str(),
              CountOf(undo.size(), "record").c_str(), run.steps.size(), patchPath.c_str(),
              trailer.layoutType);
  return kExitOk;
}
