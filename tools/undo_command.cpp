// undo: the patch that writes back what a patch will overwrite.
#include <cstdio>

#include "platform/overlay_file_system.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/dry_run.h"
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
    "patch's own.\n",
    {"-o", "--stub"},
    2,
    2,
};

// The undo's records: each write's replaced bytes, latest first, so that where two records
// touch the same bytes the oldest content is written last. Entry numbers stay as stored, so
// the patcher converts them as it does the patch's.
std::vector<PayloadRecord> UndoRecords(const DryRun& run) {
  std::vector<PayloadRecord> records;
  for (auto step = run.steps.rbegin(); step != run.steps.rend(); ++step) {
    if (step->target.outcome != RecordOutcome::kWrite) continue;
    records.push_back(
        {step->record.archive, step->record.entry, step->record.kind, step->replaced});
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
    if (payload == step.replaced) return true;
  }
  return false;
}

std::optional<Bytes> UndoStub(const Arguments& arguments, CFile& patch, const PatchTrailer& trailer,
                              const std::vector<PatchRecord>& records, std::string* reason) {
  if (arguments.options.count("--stub")) return ReadStub(arguments.options.at("--stub"), reason);
  Bytes stub(PatchBlockStart(trailer, records));
  patch.Seek(0, CFile::kBegin);
  if (patch.Read(stub.data(), static_cast<uint32_t>(stub.size())) != stub.size()) {
    *reason = "the file ended before its patch block";
    return std::nullopt;
  }
  return stub;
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
  if (!LoadPatchFile(patchPath, &patch, &trailer, &records, &section)) return kExitRefused;

  OverlayFileSystem overlay(RealFileSystem());
  DryRun run = RunDry(patchPath, dataDir, &overlay);
  if (!run.failure.empty()) return Fail(run.failure);
  if (AlreadyApplied(patch, records, section, run))
    return Refuse(dataDir,
                  "the patch is already applied here; make its undo from the folder before "
                  "applying it");
  if (!run.refusal.empty()) return Refuse(dataDir, "the patch would stop here: " + run.refusal);
  std::vector<PayloadRecord> undo = UndoRecords(run);

  std::string reason;
  std::optional<Bytes> stub = UndoStub(arguments, patch, trailer, records, &reason);
  if (!stub)
    return Refuse(arguments.options.count("--stub") ? arguments.options["--stub"] : patchPath,
                  reason);
  // The undo run on the folder the patch leaves: its own before and after bytes.
  const std::string& out = arguments.options["-o"];
  DryRun undoRun = RunDryOf(*stub, trailer.layoutType, undo, dataDir, overlay, out);
  if (!undoRun.failure.empty()) return Fail(undoRun.failure);
  std::vector<RecordStates> states;
  for (const DryRunStep& step : undoRun.steps) states.push_back(step.states);
  if (states.size() != undo.size())
    return Refuse(dataDir, "the undo would not run on the folder the patch leaves");
  if (!WritePatchExecutableFile(*stub, trailer.layoutType, undo, out, &reason, &states))
    return Refuse(out, reason);
  std::printf("%s: %zu records (of %zu in %s), layout %u\n", out.c_str(), undo.size(),
              run.steps.size(), patchPath.c_str(), trailer.layoutType);
  return kExitOk;
}
