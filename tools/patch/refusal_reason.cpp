/*
 * Turns the outcome a record got on its entry into one sentence for the patch's author. Sizes come
 * from both the target and the record, and are filled in where they explain the refusal. Outcomes
 * without a sentence of their own leave the switch and share the general one at the end.
 */
#include "tools/patch/refusal_reason.h"

#include "tools/cli/tool_output.h"

// Two outcomes return this text, so its wording has to suit both. The header's extern declaration
// gives the const array external linkage; without it the name would be local to this file.
const char kSectionStartReason[] =
    "the entry is compressed and its archive's first entry, which is never expanded: its offset "
    "0 marks where the archive's section of LINKDATA.idx starts, and an expansion would move it";

std::string RefusalReason(const RecordTarget& target, const PatchRecord& record) {
  switch (target.outcome) {
    case RecordOutcome::kLengthMismatch:
      return "the payload has " + DecimalAndHex(record.payloadLength) +
             " bytes, the entry's stored size is " + DecimalAndHex(target.size);
    case RecordOutcome::kCantExpandData:
      return "the entry is compressed, and an entry record replaces its stored bytes as they are; "
             "a "
             "content, bytes or motion record can change it";
    case RecordOutcome::kCantLocateMotion:
      return "the entry holds no motion block";
    case RecordOutcome::kCantExpandMotion:
      return "the compressed entry cannot be decoded or copied";
    case RecordOutcome::kCantExpandSectionStart:
      return kSectionStartReason;
    case RecordOutcome::kOutsideArchive:
      return "the entry's stored bytes run past the end of its archive";
    case RecordOutcome::kBeyond4GiB:
      return "the entry does not lie wholly below 4 GiB of its archive";
    case RecordOutcome::kNoSuchEntry:
      return "the entry is beyond its archive's section";
    // Here contentOffset is the start of the range inside the entry's content, and payloadLength
    // is the size of that range.
    case RecordOutcome::kRangePastEntry:
      return "its bytes at " + DecimalAndHex(record.contentOffset) + ", " +
             DecimalAndHex(record.payloadLength) +
             " of them, run past the end of the entry's "
             "content";
    case RecordOutcome::kCantExpandEntry:
      return "the compressed entry cannot be decoded, or its copy would not lie below 4 GiB";
    case RecordOutcome::kCantExpandEntrySectionStart:
      return kSectionStartReason;
    case RecordOutcome::kCantMoveSectionStart:
      return "it is its archive's first entry, which never moves: its offset 0 marks where the "
             "archive's section of LINKDATA.idx starts";
    case RecordOutcome::kContentBeyond4GiB:
      return "the new content, appended to its archive, would not lie below 4 GiB";
    // For a delta the same contentOffset field carries the size of the new content, not a
    // position.
    case RecordOutcome::kInvalidDelta:
      return "the delta's operations do not fit the entry's content, its own payload or its new "
             "size of " +
             DecimalAndHex(record.contentOffset) + " bytes";
    // These are listed instead of using a default label, so a compiler that checks enum switches
    // can point out a newly added outcome. kWrite is no refusal, and callers are not meant to pass
    // it.
    case RecordOutcome::kUnsupportedKind:
    case RecordOutcome::kWrite:
      break;
  }
  return "the entry cannot be changed";
}
