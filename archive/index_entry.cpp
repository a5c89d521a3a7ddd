/*
 * Converts index records between their 32 bytes and an IndexEntry, field by field in little-endian
 * order, so the caller's buffer must hold a whole record.
 */
#include "archive/index_entry.h"

#include "platform/endian.h"

IndexEntry ParseIndexEntry(const uint8_t* record) {
  IndexEntry entry;
  entry.offset = ReadU64LE(record);
  entry.size = ReadU64LE(record + 8);
  entry.storedSize = ReadU64LE(record + 16);
  entry.compressed = ReadU64LE(record + 24);
  return entry;
}

void SerializeIndexEntry(const IndexEntry& entry, uint8_t* record) {
  WriteU64LE(record, entry.offset);
  WriteU64LE(record + 8, entry.size);
  WriteU64LE(record + 16, entry.storedSize);
  WriteU64LE(record + 24, entry.compressed);
}

IndexEntry UncompressedCopyEntry(uint64_t offset, uint64_t size) {
  IndexEntry entry;
  entry.offset = offset;
  entry.size = size;
  // Both sizes are equal and `compressed` keeps its default of 0, which marks the bytes as plain.
  entry.storedSize = size;
  return entry;
}
