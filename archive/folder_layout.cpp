/*
 * Holds the entry counts of the layouts and derives from them the shift between two numberings, in
 * both directions, as well as the layout that a folder's counts belong to.
 */
#include "archive/folder_layout.h"

namespace {

const EntryCounts kBaseCounts = {541, 14691, 443, 25039};
const EntryCounts kLayout2Counts = {541, 14690, 444, 25039};
const EntryCounts kLayout4Counts = {540, 14396, 749, 25029};

}  // namespace

EntryCounts ExpectedEntryCounts(LayoutType layoutType) {
  if (layoutType == 2) return kLayout2Counts;
  if (layoutType == 4) return kLayout4Counts;
  return kBaseCounts;
}

uint32_t ConvertEntryNumber(LayoutType layoutType, uint32_t archive, uint32_t entry) {
  if (layoutType == 1) return entry;
  EntryCounts target = ExpectedEntryCounts(layoutType);
  uint32_t converted = entry;
  // For layout 4 and archive 2 the shift is (541 - 540) + (14691 - 14396) = 296. A negative
  // difference wraps, and the 32-bit sum still comes out right.
  for (uint32_t a = 0; a < archive && a < kArchiveCount; ++a)
    converted += kBaseCounts[a] - target[a];
  return converted;
}

uint32_t StoredEntryNumber(LayoutType layoutType, uint32_t archive, uint32_t entry) {
  // Converting entry 0 yields the shift alone; subtracting it undoes the conversion, as in 396 -
  // 296 = 100.
  return entry - ConvertEntryNumber(layoutType, archive, 0);
}

std::optional<LayoutType> LayoutOfCounts(const EntryCounts& counts) {
  for (LayoutType layout : {1u, 2u, 4u}) {
    if (ExpectedEntryCounts(layout) == counts) return layout;
  }
  return std::nullopt;
}

std::string CountsText(const EntryCounts& counts) {
  std::string text;
  for (uint32_t a = 0; a < kArchiveCount; ++a) text += (a ? " / " : "") + std::to_string(counts[a]);
  return text;
}
