/*
 * Lays out what follows the patcher stub in a patch executable: the payloads back to back, the
 * record table, then the trailer. Offsets count from the start of the stub and are stored in 32
 * bits, so PatchBlockFits must hold before BuildPatchBlock is called.
 */
#include "tools/authoring/patch_block.h"

bool PatchBlockFits(uint64_t stubLength, const std::vector<PayloadRecord>& records) {
  // The table offset is the largest offset written; it follows every payload.
  uint64_t tableOffset = stubLength;
  for (const PayloadRecord& record : records) tableOffset += record.payload.size();
  return tableOffset <= UINT32_MAX;
}

Bytes BuildPatchBlock(uint64_t stubLength, LayoutType layoutType,
                      const std::vector<PayloadRecord>& records) {
  Bytes block;
  std::vector<PatchRecord> table;
  for (const PayloadRecord& record : records) {
    PatchRecord entry;
    entry.archive = record.archive;
    entry.entry = record.entry;
    entry.kind = record.kind;
    // The block's size so far is where this payload will start. With a 1000-byte stub and payloads
    // of 256 and 100 bytes, the offsets are 1000 and 1256, and the table starts at 1356.
    entry.payloadOffset = static_cast<uint32_t>(stubLength + block.size());
    entry.payloadLength = static_cast<uint32_t>(record.payload.size());
    block.insert(block.end(), record.payload.begin(), record.payload.end());
    table.push_back(entry);
  }
  PatchTrailer trailer;
  trailer.layoutType = layoutType;
  trailer.tableOffset = static_cast<uint32_t>(stubLength + block.size());
  trailer.recordCount = static_cast<uint32_t>(table.size());
  for (const PatchRecord& entry : table) {
    uint8_t bytes[kRecordBytes];
    SerializePatchRecord(entry, bytes);
    block.insert(block.end(), bytes, bytes + kRecordBytes);
  }
  uint8_t bytes[kTrailerBytes];
  SerializePatchTrailer(trailer, bytes);
  block.insert(block.end(), bytes, bytes + kTrailerBytes);
  return block;
}
