// undo: the patch that writes back what a patch will overwrite.
#include <cstdio>

#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/dry_run.h"
#include "tools/folder_simulation.h"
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
std::vector<PayloadRecord> UndoRecords(const std::vector<PayloadRecord>& records,
                                       const std::vector<SimulatedRecord>& run) {
  std::vector<PayloadRecord> undo;
  for (size_t i = run.size(); i-- > 0;) {
    if (run[i].ignored || run[i].target.outcome != RecordOutcome::kWrite) continue;
    undo.push_back({records[i].archive, records[i].entry, records[i].kind, run[i].replaced});
  }
  return undo;
}

// True when a record of the patch already holds what the patch writes: its after bytes, or,
// for a patch made without them, its payload.
bool AlreadyApplied(const CheckSection& section, const std::vector<PayloadRecord>& records,
                    const std::vector<SimulatedRecord>& run) {
  for (size_t i = 0; i < run.size(); ++i) {
    if (run[i].ignored || run[i].target.outcome != RecordOutcome::kWrite) continue;
    ContentHash applied = section.hasStates
                              ? section.states[i].after
                              : HashBytes(records[i].payload.data(), records[i].payload.size());
    bool noChange = section.hasStates && section.states[i].before == applied;
    if (run[i].states.before == applied && !noChange) return true;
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

  FolderSimulation folder;
  std::string refusal = folder.Open(dataDir, trailer.layoutType);
  if (!refusal.empty()) return Refuse(dataDir, "the patch would stop here: " + refusal);
  std::vector<PayloadRecord> patchRecords = WithPayloads(patch, records);
  std::vector<SimulatedRecord> run = folder.Run(patchRecords);
  if (AlreadyApplied(section, patchRecords, run))
    return Refuse(dataDir,
                  "the patch is already applied here; make its undo from the folder before "
                  "applying it");
  std::vector<PayloadRecord> undo = UndoRecords(patchRecords, run);
  // Run on the folder the patch leaves: the undo's own before and after bytes.
  std::vector<SimulatedRecord> undoRun = folder.Run(undo);
  std::vector<RecordStates> states;
  for (const SimulatedRecord& step : undoRun) states.push_back(step.states);

  std::string reason;
  std::optional<Bytes> stub = UndoStub(arguments, patch, trailer, records, &reason);
  if (!stub)
    return Refuse(arguments.options.count("--stub") ? arguments.options["--stub"] : patchPath,
                  reason);
  const std::string& out = arguments.options["-o"];
  if (!WritePatchExecutableFile(*stub, trailer.layoutType, undo, &states, out, &reason))
    return Refuse(out, reason);
  size_t steps = 0;
  for (const SimulatedRecord& step : run) steps += step.ignored ? 0 : 1;
  std::printf("%s: %zu records (of %zu in %s), layout %u\n", out.c_str(), undo.size(), steps,
              patchPath.c_str(), trailer.layoutType);
  return kExitOk;
}
