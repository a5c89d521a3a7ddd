#include "app/patch/patch_identity.h"

#include <cstdint>

#include "app/patch/check_section.h"
#include "platform/endian.h"
#include "platform/file.h"

ContentHash PatchIdentity(LayoutType layoutType, const std::vector<PatchRecord>& records,
                          const std::vector<ContentHash>& payloadHashes) {
  CContentHasher hasher;
  uint8_t field[8];
  WriteU32LE(field, static_cast<uint32_t>(layoutType));
  hasher.Update(field, 4);
  for (size_t i = 0; i < records.size(); ++i) {
    for (uint32_t value : {records[i].archive, records[i].entry, records[i].kind}) {
      WriteU32LE(field, value);
      hasher.Update(field, 4);
    }
    WriteU64LE(field, records[i].payloadLength);
    hasher.Update(field, 8);
    ContentHash payload = i < payloadHashes.size() ? payloadHashes[i] : ContentHash{};
    hasher.Update(payload.data(), payload.size());
  }
  return hasher.Finish();
}

bool ReadPatchIdentity(CFile& exe, ContentHash* identity) {
  PatchTrailer trailer;
  std::vector<PatchRecord> records;
  if (ReadPatchBlock(exe, &trailer, &records) != PatchBlockStatus::kOk) return false;
  std::vector<ContentHash> hashes;
  for (const PatchRecord& record : records) {
    ContentHash hash;
    if (!HashFileRange(exe, record.payloadOffset, record.payloadLength, &hash)) return false;
    hashes.push_back(hash);
  }
  *identity = PatchIdentity(trailer.layoutType, records, hashes);
  return true;
}
