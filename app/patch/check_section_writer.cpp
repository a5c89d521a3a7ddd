/*
 * Builds the bytes that ReadCheckSection reads back, footer included. BuildCheckSection lays the
 * section out in file order, and the two functions after it insert the result right before a
 * trailer: one starts from finished table records and given payload hashes, the other from whole
 * payloads, which it hashes itself. Both cut the table's bytes out of the output already built, so
 * that the table hash covers exactly what the file will hold.
 */
#include "app/patch/check_section_writer.h"

#include "platform/endian.h"

namespace {

void AppendU32(std::vector<uint8_t>* out, uint32_t value) {
  uint8_t bytes[4];
  WriteU32LE(bytes, value);
  out->insert(out->end(), bytes, bytes + 4);
}

void AppendHash(std::vector<uint8_t>* out, const ContentHash& hash) {
  out->insert(out->end(), hash.begin(), hash.end());
}

void AppendText(std::vector<uint8_t>* out, const std::string& text) {
  AppendU32(out, static_cast<uint32_t>(text.size()));
  out->insert(out->end(), text.begin(), text.end());
}

}  // namespace

std::vector<uint8_t> BuildCheckSection(LayoutType layoutType, const std::vector<uint8_t>& table,
                                       const std::vector<ContentHash>& payloads,
                                       const std::vector<RecordStates>* states,
                                       const PatchAbout& about) {
  std::vector<uint8_t> out;
  AppendU32(&out, kCheckSectionVersion);
  // The count comes from the payload hashes alone, so `states`, when given, must hold as many
  // pairs; otherwise the length no longer fits what the reader works out from the count.
  AppendU32(&out, static_cast<uint32_t>(payloads.size()));
  AppendU32(&out, (states ? kCheckFlagStates : 0) | (about.Empty() ? 0 : kCheckFlagAbout));
  AppendU32(&out, layoutType);
  AppendHash(&out, HashBytes(table.data(), table.size()));
  for (const ContentHash& payload : payloads) AppendHash(&out, payload);
  if (states) {
    for (const RecordStates& record : *states) {
      AppendHash(&out, record.before);
      AppendHash(&out, record.after);
    }
  }
  // One filled field brings in all four, an empty one as a zero length: "Sky" and "Ann" alone take
  // 4 * 4 + 6 = 22 bytes.
  if (!about.Empty()) {
    for (const std::string* field :
         {&about.name, &about.version, &about.author, &about.description})
      AppendText(&out, *field);
  }
  AppendHash(&out, HashBytes(out.data(), out.size()));
  // Taken after the section hash and before the footer: one record without states gives 32 + 16 +
  // 16 = 64, while the returned bytes number 76.
  uint32_t length = static_cast<uint32_t>(out.size());
  AppendU32(&out, length);
  out.insert(out.end(), kCheckSignature, kCheckSignature + 8);
  return out;
}

std::vector<uint8_t> CheckedTableAndTrailer(LayoutType layoutType, uint64_t tableOffset,
                                            const std::vector<PatchRecord>& table,
                                            const std::vector<ContentHash>& payloads,
                                            const std::vector<RecordStates>* states,
                                            const PatchAbout& about) {
  std::vector<uint8_t> tail = PatchTableAndTrailer(layoutType, tableOffset, table);
  auto trailer = tail.end() - kTrailerBytes;
  std::vector<uint8_t> tableBytes(tail.begin(), trailer);
  std::vector<uint8_t> section = BuildCheckSection(layoutType, tableBytes, payloads, states, about);
  // Going in behind the table, the section leaves the table's offset unchanged.
  tail.insert(tail.end() - kTrailerBytes, section.begin(), section.end());
  return tail;
}

std::vector<uint8_t> BuildCheckedPatchBlock(uint64_t stubLength, LayoutType layoutType,
                                            const std::vector<PayloadRecord>& records,
                                            const std::vector<RecordStates>* states,
                                            const PatchAbout& about) {
  std::vector<uint8_t> block = BuildPatchBlock(stubLength, layoutType, records);
  // BuildPatchBlock ends with the table and then the trailer.
  auto trailer = block.end() - kTrailerBytes;
  // Counted back from the trailer: 3 records are the 96 bytes before it.
  std::vector<uint8_t> table(trailer - static_cast<long>(records.size() * kRecordBytes), trailer);
  std::vector<ContentHash> payloads;
  for (const PayloadRecord& record : records)
    payloads.push_back(HashBytes(record.payload.data(), record.payload.size()));
  std::vector<uint8_t> section = BuildCheckSection(layoutType, table, payloads, states, about);
  block.insert(block.end() - kTrailerBytes, section.begin(), section.end());
  return block;
}
