// undo: the patch that writes back what a patch will overwrite.
#include <cstdio>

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
    "named. DATADIR is opened read-only.\n",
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

}  // namespace

int RunUndo(const Words& words) {
  Arguments arguments;
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  if (!arguments.options.count("-o")) return UsageError(kSyntax.name, "-o UNDO is required");
  const std::string& patchPath = arguments.positional[0];
  CFile patch;
  PatchTrailer trailer;
  std::vector<PatchRecord> records;
  if (!LoadPatchFile(patchPath, &patch, &trailer, &records)) return kExitRefused;

  DryRun run = RunDry(patchPath, arguments.positional[1]);
  if (!run.failure.empty()) return Fail(run.failure);
  if (!run.refusal.empty())
    return Refuse(arguments.positional[1], "the patch would stop here: " + run.refusal);
  std::vector<PayloadRecord> undo = UndoRecords(run);

  std::string reason;
  std::optional<Bytes> stub;
  if (arguments.options.count("--stub")) {
    stub = ReadStub(arguments.options["--stub"], &reason);
    if (!stub) return Refuse(arguments.options["--stub"], reason);
  } else {
    stub = Bytes(PatchBlockStart(trailer, records));
    patch.Seek(0, CFile::kBegin);
    if (patch.Read(stub->data(), static_cast<uint32_t>(stub->size())) != stub->size())
      return Refuse(patchPath, "the file ended before its patch block");
  }
  const std::string& out = arguments.options["-o"];
  if (!WritePatchExecutableFile(*stub, trailer.layoutType, undo, out, &reason))
    return Refuse(out, reason);
  std::printf("%s: %zu records (of %zu in %s), layout %u\n", out.c_str(), undo.size(),
              run.steps.size(), patchPath.c_str(), trailer.layoutType);
  return kExitOk;
}
