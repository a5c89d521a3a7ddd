#include "app/run/motion_record.h"

#include "archive/archive_file.h"
#include "archive/motion_locator.h"

namespace {

// For compressed entry n: kWrite when it may be expanded for its motion block, else the refusal.
// Settled before the expansion, which copies the whole decoded entry to the archive's end.
RecordOutcome ExpansionRefusal(CZEPHFile_BIN_TQ4& archive, uint32_t n) {
  if (CZEPHFile_BIN_TQ4::StartsSection(n)) return RecordOutcome::kCantExpandSectionStart;
  switch (CheckCompressedMotion(archive, n)) {
    case CompressedMotion::kFound:
      return RecordOutcome::kWrite;
    case CompressedMotion::kNone:
      return RecordOutcome::kCantLocateMotion;
    case CompressedMotion::kUndecodable:
      break;
  }
  return RecordOutcome::kCantExpandMotion;
}

}  // namespace

void ResolveMotionTarget(CZEPHFile_BIN_TQ4& archive, uint32_t n, RecordTarget* target) {
  if (archive.IsEntryCompressed(n)) {
    target->outcome = ExpansionRefusal(archive, n);
    if (target->outcome != RecordOutcome::kWrite) return;
    if (!archive.ExpandEntry(n)) {
      target->outcome = RecordOutcome::kCantExpandMotion;
      return;
    }
    target->expands = true;
  }
  if (!LocateMotionData(archive, n, &target->size, &target->offset))
    target->outcome = RecordOutcome::kCantLocateMotion;
}
