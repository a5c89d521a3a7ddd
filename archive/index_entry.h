// One record of the index file LINKDATA.idx.
//
// The index file is nothing but these records back to back; its length divided by 32, rounded
// down, is the number of records (a remainder is ignored). Every field is little-endian:
//
//   +0   8  offset        byte offset of the entry's stored bytes in its .BIN archive;
//                         0 marks the first entry of an archive's section
//   +8   8  size          uncompressed size in bytes
//   +16  8  stored size   bytes the entry occupies in the archive (compressed size if compressed)
//   +24  8  compressed    nonzero: the stored bytes are chunked (see chunked_reader.h)
//
// The sections of LINKDATA0..3 follow each other in archive order. Section s runs from the
// (s+1)-th record whose offset is 0 up to, not including, the next such record or the end.
#ifndef LINKPATCH_ARCHIVE_INDEX_ENTRY_H_
#define LINKPATCH_ARCHIVE_INDEX_ENTRY_H_

#include <cstdint>

struct IndexEntry {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t storedSize = 0;
  uint64_t compressed = 0;
};

constexpr uint32_t kIndexEntryBytes = 32;

// The record of an entry's uncompressed copy of `size` bytes at `offset` (what expansion writes).
IndexEntry UncompressedCopyEntry(uint64_t offset, uint64_t size);

IndexEntry ParseIndexEntry(const uint8_t* record);
void SerializeIndexEntry(const IndexEntry& entry, uint8_t* record);

#endif  // LINKPATCH_ARCHIVE_INDEX_ENTRY_H_
