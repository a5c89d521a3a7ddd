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
  // No whole motion block in the entry (a compressed one's decoded start shows it before any
  // expansion), or entry beyond the section.
  kCantLocateMotion,
  kUnsupportedKind,
  kLengthMismatch,  // the target's size differs from the payload length
  kBeyond4GiB,      // the entry does not lie wholly below 4 GiB of its archive
  // Motion record on a compressed entry that starts its section (entry 0), which is never
  // expanded: its offset 0 marks the section's start in the index. Its line is kCantExpandMotion's.
  kCantExpandSectionStart,
  kOutsideArchive,  // the entry's stored bytes run past the archive's end
};

// The decision for one record, and the bytes it concerns. Offsets are in the record's archive.
struct RecordTarget {
  RecordOutcome outcome = RecordOutcome::kWrite;
  // The bytes the record targets: for kWrite those the payload replaces, for kLengthMismatch
  // those it would have replaced (a whole entry's stored bytes, or a motion block); 0 and 0 for
  // every other outcome, which targets no bytes.
  uint32_t offset = 0;
  uint32_t size = 0;
  // The entry's stored bytes as the decision found them, before any expansion: 0 and 0 for an
  // entry beyond the section, or one that does not lie below 4 GiB (kBeyond4GiB).
  uint32_t entryOffset = 0;
  uint32_t entryStoredSize = 0;
  // The entry was expanded first: its stored bytes are now an uncompressed copy at the archive's
  // end, [offset, offset + size) lies inside that copy, and its index record was rewritten.
  bool expands = false;
};

// Decides record `record` whose converted entry number is `n`, expanding the entry when a motion
// record needs it. An entry is expanded only once the record's kind, the entry's place and the
// motion header in its decoded start have been checked; the expansion is done (and stays) even
// when the record is then refused for its length. I/O errors throw.
RecordTarget ResolveRecordTarget(CZEPHFile_BIN_TQ4& archive, const PatchRecord& record, uint32_t n);

// The text that completes the record's "Processing patch" line, line break included.
const wchar_t* RecordOutcomeMessage(RecordOutcome outcome);

#endif  // LINKPATCH_APP_RECORD_TARGET_H_
