/*
 * Lays out a patch block in memory. BuildPatchBlock appends the payloads while it fills the record
 * table, then has PatchTableAndTrailer serialize that table and the trailer behind them. Offsets
 * are narrowed to 32 bits without a check, so a caller that needs a readable block asks
 * PatchBlockFits first, with the sum from PayloadBytes.
 */
#include "app/patch/patch_block_writer.h"

bool PatchBlockFits(uint64_t stubLength, uint64_t payloadBytes) {
  // The table offset is the largest offset written; it follows every payload.
  return stubLength + payloadBytes <= UINT32_MAX;
}

uint64_t PayloadBytes(const std::vector<PayloadRecord>& records) {
  uint64_t total = 0;
  for (const PayloadRecord& record : records) total += record.payload.size();
  return total;
}

std::vector<uint8_t> BuildPatchBlock(uint64_t stubLength, LayoutType layoutType,
                                     const std::vector<PayloadRecord>& records) {
  std::vector<uint8_t> block;
  std::vector<PatchRecord> table;
  for (const PayloadRecord& record : records) {
    PatchRecord entry;
    entry.archive = record.archive;
    entry.entry = record.entry;
    entry.kind = record.kind;
    entry.contentOffset = record.contentOffset;
    // Taken before the payload is appended, when block.size() is still its start. With a stub of
    // 1000 bytes and payloads of 10 and 5, the offsets are 1000 and 1010, and the table lies at
    // 1015.
    entry.payloadOffset = static_cast<uint32_t>(stubLength + block.size());
    entry.payloadLength = static_cast<uint32_t>(record.payload.size());
    block.insert(block.end(), record.payload.begin(), record.payload.end());
    table.push_back(entry);
  }
  std::vector<uint8_t> tail = PatchTableAndTrailer(layoutType, stubLength + block.size(), table);
  block.insert(block.end(), tail.begin(), tail.end());
  return block;
}

std::vector<uint8_t> PatchTableAndTrailer(LayoutType layoutType, uint64_t tableOffset,
                                          const std::vector<PatchRecord>& table) {
  PatchTrailer trailer;
  trailer.layoutType = layoutType;
  trailer.tableOffset = static_cast<uint32_t>(tableOffset);
  trailer.recordCount = static_cast<uint32_t>(table.size());
  std::vector<uint8_t> out;
  for (const PatchRecord& entry : table) {
    uint8_t bytes[kRecordBytes];
    SerializePatchRecord(entry, bytes);
    out.insert(out.end(), bytes, bytes + kRecordBytes);
  }
  uint8_t bytes[kTrailerBytes];
  // The trailer goes last, since a patch block is looked for at the file's end.
  SerializePatchTrailer(trailer, bytes);
  out.insert(out.end(), bytes, bytes + kTrailerBytes);
  return out;
}
