/*
 * Expands a compressed entry before locating its motion data, and reports a failure of either step
 * in target->outcome, which success leaves as the caller set it.
 */
#include "app/motion_record.h"

#include "archive/archive_file.h"
#include "archive/motion_locator.h"

void ResolveMotionTarget(CZEPHFile_BIN_TQ4& archive, uint32_t n, RecordTarget* target) {
  if (n < archive.GetEntryCount() && archive.IsEntryCompressed(n)) {
    if (!archive.ExpandEntry(n)) {
      target->outcome = RecordOutcome::kCantExpandMotion;
      return;
    }
    target->expands = true;
  }
  if (!LocateMotionData(archive, n, &target->size, &target->offset))
    target->outcome = RecordOutcome::kCantLocateMotion;
}
