/*
 * Turns a plain patch block into a checked one by hashing its serialized table and each payload,
 * then putting the check section between table and trailer.
 */
#include "tools/authoring/checked_patch_block.h"

#include "app/check_section_writer.h"

Bytes BuildCheckedPatchBlock(uint64_t stubLength, LayoutType layoutType,
                             const std::vector<PayloadRecord>& records,
                             const std::vector<RecordStates>* states) {
  Bytes block = BuildPatchBlock(stubLength, layoutType, records);
  // BuildPatchBlock ends with the table and then the trailer.
  auto trailer = block.end() - kTrailerBytes;
  Bytes table(trailer - static_cast<long>(records.size() * kRecordBytes), trailer);
  std::vector<ContentHash> payloads;
  for (const PayloadRecord& record : records)
    payloads.push_back(HashBytes(record.payload.data(), record.payload.size()));
  Bytes section = BuildCheckSection(layoutType, table, payloads, states);
  // Inserting after the table keeps the payload and table offsets already written correct.
  block.insert(block.end() - kTrailerBytes, section.begin(), section.end());
  return block;
}
