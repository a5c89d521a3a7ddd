// What the run does with one patch record: the one decision, taken by the run, whether it runs on
// the real files or over an overlay for a dry run.
#ifndef LINKPATCH_APP_RECORD_TARGET_H_
#define LINKPATCH_APP_RECORD_TARGET_H_

#include <cstdint>

#include "app/patch_data.h"

class CZEPHFile_BIN_TQ4;

enum class RecordOutcome {
  kWrite,             // the payload goes to [offset, offset + size) of the archive
  kCantExpandData,    // whole-entry record on a compressed entry
  kCantExpandMotion,  // motion record on a compressed entry that cannot be expanded
  kCantLocateMotion,  // no whole motion block in the entry, or entry beyond the section
  kUnsupportedKind,
  kLengthMismatch,  // the target's size differs from the payload length
  kBeyond4GiB,      // the entry does not lie wholly below 4 GiB of its archive
};

struct RecordTarget {
  RecordOutcome outcome = RecordOutcome::kWrite;
  uint32_t offset = 0;
  uint32_t size = 0;
  bool expands = false;  // the entry was expanded first
};

// Decides record `record` whose converted entry number is `n`, expanding the entry when a motion
// record needs it; the expansion is done (and stays) even when the record is then refused for
// its length. I/O errors throw.
RecordTarget ResolveRecordTarget(CZEPHFile_BIN_TQ4& archive, const PatchRecord& record, uint32_t n);

// The text that completes the record's "Processing patch" line, line break included.
const wchar_t* RecordOutcomeMessage(RecordOutcome outcome);

#endif  // LINKPATCH_APP_RECORD_TARGET_H_
