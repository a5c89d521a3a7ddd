#include "app/motion_record.h"

#include "archive/archive_file.h"
#include "archive/motion_locator.h"

namespace {

// The dry run's view of an expansion: decode in memory and look for the block in the decoded
// bytes, at the place ExpandEntry would put the copy.
void ProbeExpansion(CZEPHFile_BIN_TQ4& archive, uint32_t n, RecordTarget* target) {
  uint32_t copyOffset;
  std::vector<uint8_t> decoded;
  if (!archive.PrepareExpansion(n, &copyOffset, &decoded)) {
    target->outcome = RecordOutcome::kCantExpandMotion;
    return;
  }
  target->expands = true;
  uint32_t blockStart;
  if (!FindMotionBlock(decoded.data(), static_cast<uint32_t>(decoded.size()), &blockStart)) {
    target->outcome = RecordOutcome::kCantLocateMotion;
    return;
  }
  target->offset = copyOffset + blockStart;
  target->size = kMotionBlockSize;
}

}  // namespace

void ResolveMotionTarget(CZEPHFile_BIN_TQ4& archive, uint32_t n, ExpansionMode mode,
                         RecordTarget* target) {
  if (n < archive.GetEntryCount() && archive.IsEntryCompressed(n)) {
    if (mode == ExpansionMode::kDryRun) return ProbeExpansion(archive, n, target);
    if (!archive.ExpandEntry(n)) {
      target->outcome = RecordOutcome::kCantExpandMotion;
      return;
    }
    target->expands = true;
  }
  if (!LocateMotionData(archive, n, &target->size, &target->offset))
    target->outcome = RecordOutcome::kCantLocateMotion;
}
