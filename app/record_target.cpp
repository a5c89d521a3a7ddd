/*
 * Decides whether a patch record may be written to its archive entry, and to which bytes. The
 * checks run in a fixed order: the record's kind, the place of the entry, the bytes inside it,
 * then the payload length, and the first that fails sets the outcome. A separate function turns
 * the outcome into the text shown for the record.
 */
#include "app/record_target.h"

#include "app/motion_record.h"
#include "archive/archive_file.h"

namespace {

// The refusals that concern the entry itself, whatever the record's kind; kWrite when none.
RecordOutcome EntryRefusal(CZEPHFile_BIN_TQ4& archive, uint32_t n) {
  if (!archive.IsEntryAddressable(n)) return RecordOutcome::kBeyond4GiB;
  // A write there would grow the archive to reach it: nothing the index promised is there.
  if (!archive.LiesInsideArchive(n)) return RecordOutcome::kOutsideArchive;
  return RecordOutcome::kWrite;
}

}  // namespace

RecordTarget ResolveRecordTarget(CZEPHFile_BIN_TQ4& archive, const PatchRecord& record,
                                 uint32_t n) {
  RecordTarget target;
  bool inRange = n < archive.GetEntryCount();
  if (record.kind != kKindWholeEntry && record.kind != kKindMotion) {
    target.outcome = RecordOutcome::kUnsupportedKind;
    return target;
  }
  if (inRange) {
    target.outcome = EntryRefusal(archive, n);
    // Stops before the offset and size are read, since they may not fit the 32-bit fields. An
    // entry outside the archive still reports its place.
    if (target.outcome == RecordOutcome::kBeyond4GiB) return target;
    target.entryOffset = archive.GetEntryOffset(n);
    target.entryStoredSize = archive.GetEntryStoredSize(n);
    if (target.outcome != RecordOutcome::kWrite) return target;
  }
  if (record.kind == kKindWholeEntry) {
    if (inRange && archive.IsEntryCompressed(n)) {
      target.outcome = RecordOutcome::kCantExpandData;
      return target;
    }
    // For n past the last entry both are still 0, so a payload of any length but 0 ends as
    // kLengthMismatch.
    target.offset = target.entryOffset;
    target.size = target.entryStoredSize;
  } else {
    ResolveMotionTarget(archive, n, &target);
    if (target.outcome != RecordOutcome::kWrite) return target;
  }
  if (target.size != record.payloadLength) target.outcome = RecordOutcome::kLengthMismatch;
  return target;
}

const wchar_t* RecordOutcomeMessage(RecordOutcome outcome) {
  switch (outcome) {
    case RecordOutcome::kWrite:
      return L"Done\n";
    case RecordOutcome::kCantExpandData:
      return L"\tCan't expand data\n";
    case RecordOutcome::kCantExpandMotion:
    case RecordOutcome::kCantExpandSectionStart:
      return L"\tCan't expand motion data\n";
    case RecordOutcome::kCantLocateMotion:
      return L"\tCan't locate motion data\n";
    case RecordOutcome::kUnsupportedKind:
      return L"Unsupport data type\n";
    case RecordOutcome::kLengthMismatch:
      return L"Unmatch data length\n";
    case RecordOutcome::kBeyond4GiB:
      return L"\tEntry lies beyond 4 GiB\n";
    case RecordOutcome::kOutsideArchive:
      return L"\tEntry lies outside its archive\n";
  }
  // The switch has no default, so a compiler can warn about a new outcome; this line serves values
  // outside the enum.
  return L"\n";
}
