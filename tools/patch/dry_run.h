// The patcher's own run on a data folder over an overlay file system: every write stays in the
// overlay (its bytes in a scratch file, see ScratchOverlay), so the folder is left as it was, and
// what the run did is read from the run itself.
//
// The run decides, prints and expands exactly as the patcher does (ApplyPatchesFrom); this adds
// what an author wants to know of each record: its line, its decision, the bytes its write
// replaced, the hashes a check section keeps for it, and what the plan of a patch with before
// and after hashes found.
#ifndef LINKPATCH_TOOLS_PATCH_DRY_RUN_H_
#define LINKPATCH_TOOLS_PATCH_DRY_RUN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/patch/check_section.h"
#include "app/patch/patch_data.h"
#include "app/run/patch_run.h"
#include "app/run/record_target.h"
#include "authoring/file_bytes.h"

class FileHandle;
class FileSystem;
class OverlayFileSystem;
struct PatchFile;

struct DryRunStep {
  size_t index = 0;  // in the record table
  PatchRecord record;
  uint32_t entry = 0;  // converted to the patch's layout, as the patcher prints it
  RecordTarget target;
  std::string line;  // the patcher's line for the record, without its line break
  // For kWrite, when the run keeps them: where the bytes the payload overwrote (record_bytes.h)
  // lie in the run's store of them, and how many there are (target.size but for new content,
  // which replaces the entry's whole content).
  uint64_t replacedAt = 0;
  uint32_t replacedLength = 0;
  // For kWrite: the hashes of the bytes the payload overwrote and of the same bytes once the
  // whole run is done.
  RecordStates states;
};

// A record as the plan saw it (patches with before and after hashes only).
struct PlannedStep {
  PatchRecord record;
  uint32_t entry = 0;
  RecordTarget target;
  PlannedState state = PlannedState::kToWrite;
};

struct DryRun {
  std::vector<DryRunStep> steps;
  // Empty when the archives were accepted; else the patcher's line, e.g. "Invalid LINKDATA1.BIN".
  std::string refusal;
  // Empty unless an I/O error or lack of memory stopped the run: then the patcher's last line.
  std::string failure;
  std::vector<PlannedStep> planned;
};

// A fresh overlay of `files` whose writes go to a scratch file, so that a run's expansions and
// writes cost no memory. Throws CFileException when no scratch file can be had.
std::unique_ptr<OverlayFileSystem> ScratchOverlay(FileSystem& files);

// Runs `patch` (loaded with PatchUse::kRun) on the folder `dataDir` over `overlay`, on whatever
// earlier runs left there, changing nothing underneath. Each write's replaced bytes are appended
// to `replaced` when it is given (a scratch file, say); their hash is always kept.
DryRun RunDry(PatchFile& patch, OverlayFileSystem& overlay, const std::string& dataDir,
              FileHandle* replaced = nullptr);

// The run's plan alone of `patch` (loaded with PatchUse::kRun) on `dataDir` of `files`, over a
// fresh ScratchOverlay: the lines and the status the patcher's run would give there, with nothing
// written.
RunReport PlanRun(PatchFile& patch, FileSystem& files, const std::string& dataDir);

#endif  // LINKPATCH_TOOLS_PATCH_DRY_RUN_H_
