// Records run on a data folder kept in memory: where each would write, the bytes it would replace,
// and the before and after hashes a check section keeps for it (app/check_section.h), with
// nothing written to the folder. Runs follow one another on the same state, so the undo of a
// patch can be run on the folder the patch would leave.
#ifndef LINKPATCH_TOOLS_FOLDER_SIMULATION_H_
#define LINKPATCH_TOOLS_FOLDER_SIMULATION_H_

#include <string>
#include <vector>

#include "app/check_section.h"
#include "app/record_target.h"
#include "tools/authoring/patch_block.h"
#include "tools/simulated_archive.h"

struct SimulatedRecord {
  bool ignored = false;  // payload length 0: the patcher skips it
  uint32_t entry = 0;    // converted to the layout, as the patcher prints it
  RecordTarget target;
  Bytes replaced;       // for kWrite: the bytes the payload overwrites
  RecordStates states;  // for kWrite: the hashes of `replaced` and of the target after the run
};

class FolderSimulation {
 public:
  // Opens the archives of `dataDir` read-only and compares their entry counts with the layout's.
  // Empty when accepted; else the patcher's line, e.g. "Invalid LINKDATA1.BIN".
  std::string Open(const std::string& dataDir, LayoutType layoutType);

  // Runs `records` in order as the patcher would, one result each. I/O errors throw.
  std::vector<SimulatedRecord> Run(const std::vector<PayloadRecord>& records);

  // The hash of the bytes at `target` of `archive` as the runs so far left them.
  ContentHash HashTarget(uint32_t archive, const RecordTarget& target);

 private:
  LayoutType layoutType_ = 1;
  SimulatedArchive archives_[kArchiveCount];
};

#endif  // LINKPATCH_TOOLS_FOLDER_SIMULATION_H_
