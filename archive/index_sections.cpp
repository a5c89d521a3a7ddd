/*
 * Finds where the index's sections start and which one a record belongs to.
 */
#include "archive/index_sections.h"

#include <algorithm>

std::vector<uint32_t> FindSectionStarts(const uint8_t* records, uint32_t count) {
  std::vector<uint32_t> starts;
  for (uint32_t i = 0; i < count; ++i) {
    if (StartsASection(ParseIndexEntry(records + static_cast<size_t>(i) * kIndexEntryBytes)))
      starts.push_back(i);
  }
  return starts;
}

int64_t SectionOfRecord(const std::vector<uint32_t>& starts, uint64_t position) {
  // Counts the starts at or before `position`, less one: with starts {2}, position 1 gives -1 and
  // position 2 gives 0.
  return static_cast<int64_t>(std::upper_bound(starts.begin(), starts.end(), position) -
                              starts.begin()) -
         1;
}
