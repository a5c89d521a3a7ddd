// What the run does with one patch record: the one decision, taken by the run, whether it runs on
// the real files or over an overlay for a dry run.
#ifndef LINKPATCH_APP_RECORD_TARGET_H_
#define LINKPATCH_APP_RECORD_TARGET_H_

#include <cstdint>
#include <functional>

#include "app/patch/patch_data.h"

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
  // New content or bytes at an offset (kinds 2 and 3) for an entry beyond the section.
  kNoSuchEntry,
  // Bytes at an offset whose range runs past the end of the entry's content.
  kRangePastEntry,
  // Bytes at an offset into a compressed entry that cannot be decoded, or whose copy would not
  // lie below 4 GiB.
  kCantExpandEntry,
  // Bytes at an offset into a compressed entry that starts its section, which is never expanded.
  // Its line is kCantExpandEntry's.
  kCantExpandEntrySectionStart,
  // New content for the entry that starts its section, which never moves (its offset 0 marks the
  // section's start in the index).
  kCantMoveSectionStart,
  // New content whose copy at the archive's end would not lie below 4 GiB.
  kContentBeyond4GiB,
  // A delta whose operations do not fit the entry's old content or its own payload, or do not
  // make its declared size.
  kInvalidDelta,
};

// The decision for one record, and the bytes it concerns. Offsets are in the record's archive.
struct RecordTarget {
  RecordOutcome outcome = RecordOutcome::kWrite;
  // The bytes the record targets: for kWrite those the payload replaces (for new content, the
  // place its copy will have at the archive's end), for kLengthMismatch those it would have
  // replaced (a whole entry's stored bytes, or a motion block); 0 and 0 for every other outcome,
  // which targets no bytes.
  uint32_t offset = 0;
  uint32_t size = 0;
  // The entry's stored bytes as the decision found them, before any expansion: 0 and 0 for an
  // entry beyond the section, or one that does not lie below 4 GiB (kBeyond4GiB).
  uint32_t entryOffset = 0;
  uint32_t entryStoredSize = 0;
  // The entry was expanded first: its stored bytes are now an uncompressed copy at the archive's
  // end, [offset, offset + size) lies inside that copy, and its index record was rewritten.
  bool expands = false;
  // New content (kind 2, or a delta's, kind 4): the payload is appended at [offset, offset + size),
  // which lies at the archive's end, and the entry's index record is pointed at it
  // (ReplaceEntryContent). The bytes it replaces are then the entry's whole content
  // (record_bytes.h), not those of the range.
  bool newContent = false;
};

// Decides record `record` whose converted entry number is `n`, expanding the entry when a motion
// record or bytes at an offset need it. An entry is expanded only once the record's kind, the
// entry's place and what the record needs inside it (the motion header in its decoded start, the
// range inside its size) have been checked; the expansion is done (and stays) even when a motion
// record is then refused for its length. New content is only decided here: nothing is appended
// until the record is written (WriteRecord). I/O errors throw.
RecordTarget ResolveRecordTarget(CZEPHFile_BIN_TQ4& archive, const PatchRecord& record, uint32_t n);

// Writes record `record`'s payload, whose target `target` (converted entry `n`) is kWrite, through
// `write`, which must write target.size bytes at the archive's current position: over the target
// in place, or, for new content, appended for the entry (ReplaceEntryContent). Write errors, and
// an index that can no longer be written, throw CFileException.
void WriteRecord(CZEPHFile_BIN_TQ4& archive, uint32_t n, const RecordTarget& target,
                 const std::function<void()>& write);

// The text that completes the record's "Processing patch" line, line break included.
const wchar_t* RecordOutcomeMessage(RecordOutcome outcome);

#endif  // LINKPATCH_APP_RECORD_TARGET_H_
