// The patcher's own run on a data folder over an overlay file system: every write stays in
// memory, so the folder is left as it was, and what the run did is read from the run itself.
//
// The run decides, prints and expands exactly as the patcher does (ApplyPatchesFrom); this adds
// what an author wants to know of each record: its line, its decision, and the bytes its write
// replaced.
#ifndef LINKPATCH_TOOLS_DRY_RUN_H_
#define LINKPATCH_TOOLS_DRY_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/patch_data.h"
#include "app/record_target.h"

struct DryRunStep {
  PatchRecord record;
  uint32_t entry = 0;  // converted to the patch's layout, as the patcher prints it
  RecordTarget target;
  std::string line;               // the patcher's line for the record, without its line break
  std::vector<uint8_t> replaced;  // for kWrite: the bytes the payload overwrote
};

struct DryRun {
  std::vector<DryRunStep> steps;
  // Empty when the archives were accepted; else the patcher's line, e.g. "Invalid LINKDATA1.BIN".
  std::string refusal;
  // Empty unless an I/O error or lack of memory stopped the run: then the patcher's last line.
  std::string failure;
};

// Runs the patch at `patchPath` on the folder `dataDir`, changing nothing.
DryRun RunDry(const std::string& patchPath, const std::string& dataDir);

#endif  // LINKPATCH_TOOLS_DRY_RUN_H_
