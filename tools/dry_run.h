// A patch run carried out on simulated archives: what the patcher would do with each record on a
// data folder, and the bytes each write would replace, with nothing written to the folder.
//
// The steps are those of the run: the archives are opened and their entry counts compared with
// the patch's layout, then every record with a payload is decided by ResolveRecordTarget in
// table order, on the state the records before it would have left.
#ifndef LINKPATCH_TOOLS_DRY_RUN_H_
#define LINKPATCH_TOOLS_DRY_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/check_section.h"
#include "app/patch_data.h"
#include "app/record_target.h"
#include "platform/file.h"
#include "tools/authoring/patch_block.h"

struct DryRunStep {
  PatchRecord record;
  uint32_t entry = 0;  // converted to the patch's layout, as the patcher prints it
  RecordTarget target;
  std::vector<uint8_t> replaced;  // for kWrite: the bytes the payload would overwrite
  RecordStates states;            // for kWrite: hashes of `replaced` and of the bytes after the run
};

struct DryRun {
  std::vector<DryRunStep> steps;
  // Empty when the archives were accepted; else the patcher's line, e.g. "Invalid LINKDATA1.BIN".
  std::string refusal;
};

// Runs `records` of `patch` (already read by ReadPatchBlock) on the folder `dataDir`. I/O errors
// throw CFileException.
DryRun RunDry(CFile& patch, const PatchTrailer& trailer, const std::vector<PatchRecord>& records,
              const std::string& dataDir);

// The records of `patch` with their payloads read from it; a record of length 0 keeps no bytes.
// I/O errors throw CFileException.
std::vector<PayloadRecord> WithPayloads(CFile& patch, const std::vector<PatchRecord>& records);

// "Processing patch LINKDATA1-10: ", the start of the patcher's line for `step`.
std::string ProcessingLine(const DryRunStep& step);

#endif  // LINKPATCH_TOOLS_DRY_RUN_H_
