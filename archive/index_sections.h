// The sections of the index file LINKDATA.idx (its records' layout in index_entry.h).
//
// The index has no section numbers: the sections of LINKDATA0..3 follow each other in archive
// order, and a record whose offset is 0 starts one (an archive's first entry lies at offset 0 of
// its file). Section s runs from the (s+1)-th such record, in file order, up to, not including,
// the next one or the end of the index. Records before the first one belong to no section, and
// an index with more than four sections has sections that belong to no archive.
#ifndef LINKPATCH_ARCHIVE_INDEX_SECTIONS_H_
#define LINKPATCH_ARCHIVE_INDEX_SECTIONS_H_

#include <cstdint>
#include <vector>

#include "archive/index_entry.h"

// True when `record` starts a section.
inline bool StartsASection(const IndexEntry& record) {
  return record.offset == 0;
}

// The positions, in records, of the section starts among the `count` records at `records`, in
// file order.
std::vector<uint32_t> FindSectionStarts(const uint8_t* records, uint32_t count);

// The section that the record at `position` belongs to, given the section starts in file order:
// 0 for the first; -1 for a record before the first start.
int64_t SectionOfRecord(const std::vector<uint32_t>& starts, uint64_t position);

#endif  // LINKPATCH_ARCHIVE_INDEX_SECTIONS_H_
