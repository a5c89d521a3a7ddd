/*
 * Checks a patch's check section from the end of the file backwards: the footer gives the length,
 * the length gives the start, and the section's own hash must match before its version, flags or
 * counts are believed. Then the hashes are split out, the about part is parsed, and the table and,
 * if asked, the payloads are hashed and compared. All hashing goes through one loop that reads in
 * pieces, and one buffer serves a whole verification. The caller's section is filled before the
 * last checks, so its contents count only with kVerified.
 */
#include "app/patch/check_section.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/endian.h"
#include "platform/file.h"

namespace {

constexpr uint32_t kPiece = 1u << 20;

// HashFileRange with a buffer that is only ever grown, shared by the hashes of one verification.
// Hashes [offset, offset + length) of `file`, read in pieces of at most kPiece into `buffer`.
bool HashRangeInto(CFile& file, uint64_t offset, uint64_t length, uint8_t* buffer,
                   ContentHash* hash) {
  CContentHasher hasher;
  // A range of 2.5 MiB takes pieces of 1 MiB, 1 MiB and 512 KiB; an empty one skips the loop and
  // gives the hash of no bytes.
  for (uint64_t done = 0; done < length;) {
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(length - done, kPiece));
    if (file.ReadAt(offset + done, buffer, piece) != piece) return false;
    hasher.Update(buffer, piece);
    done += piece;
  }
  *hash = hasher.Finish();
  return true;
}

bool HashRange(CFile& file, uint64_t offset, uint64_t length, std::vector<uint8_t>* buffer,
               ContentHash* hash) {
  // The buffer grows to the largest piece met so far: a 300-byte payload needs 300 bytes, a 5 MiB
  // one then grows it to 1 MiB, and nothing after that resizes it.
  if (buffer->size() < std::min<uint64_t>(length, kPiece))
    buffer->resize(static_cast<size_t>(std::min<uint64_t>(length, kPiece)));
  return HashRangeInto(file, offset, length, buffer->data(), hash);
}

bool ReadAt(CFile& file, uint64_t offset, uint8_t* out, uint32_t length) {
  return file.ReadAt(offset, out, length) == length;
}

ContentHash HashAt(const uint8_t* bytes) {
  ContentHash hash;
  memcpy(hash.data(), bytes, kContentHashBytes);
  return hash;
}

// Splits the section's hashes, once its own hash and its counts are known to be sound.
void ParseHashes(const std::vector<uint8_t>& bytes, uint32_t count, bool hasStates,
                 CheckSection* section) {
  section->present = true;
  section->hasStates = hasStates;
  section->payloads.clear();
  section->states.clear();
  // With 3 records the payload hashes lie at 32, 48 and 64, and the first before/after pair at 80.
  // Nothing is bounds-checked here: the caller has matched count and hasStates to the section's
  // length.
  const uint8_t* at = bytes.data() + kCheckHeaderBytes;
  for (uint32_t i = 0; i < count; ++i, at += kContentHashBytes)
    section->payloads.push_back(HashAt(at));
  if (!hasStates) return;
  for (uint32_t i = 0; i < count; ++i, at += 2 * kContentHashBytes)
    section->states.push_back({HashAt(at), HashAt(at + kContentHashBytes)});
}

// The about part, `bytes` from `at` up to the section hash; false when it is malformed.
bool ParseAbout(const std::vector<uint8_t>& bytes, size_t at, PatchAbout* about) {
  const size_t end = bytes.size() - kContentHashBytes;
  std::string* fields[kCheckAboutFields] = {&about->name, &about->version, &about->author,
                                            &about->description};
  for (std::string* field : fields) {
    // Room is compared as end - at, which can't wrap because `at` never passes `end`; a sum with a
    // length read from the file could, where size_t has 32 bits.
    if (end - at < 4) return false;
    uint32_t length = ReadU32LE(bytes.data() + at);
    at += 4;
    if (length > kAboutFieldMaxBytes || end - at < length) return false;
    field->assign(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
    if (!AboutFieldProblem(*field).empty()) return false;
  }
  return at == end;
}

// Indexes section.payloads by record, so it relies on the count check made before ParseHashes. The
// first short read or differing hash ends it.
bool PayloadsMatch(CFile& exe, const std::vector<PatchRecord>& records, const CheckSection& section,
                   std::vector<uint8_t>* buffer) {
  for (size_t i = 0; i < records.size(); ++i) {
    ContentHash hash;
    if (!HashRange(exe, records[i].payloadOffset, records[i].payloadLength, buffer, &hash) ||
        hash != section.payloads[i])
      return false;
  }
  return true;
}

}  // namespace

bool HashFileRange(CFile& file, uint64_t offset, uint64_t length, ContentHash* hash) {
  // Not zero-filled: every byte hashed is read into it first.
  size_t size = static_cast<size_t>(std::min<uint64_t>(length, kPiece));
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size > 0 ? size : 1]);
  return HashRangeInto(file, offset, length, buffer.get(), hash);
}

// For 3 records this is 32 + 3 * 16 + 16 = 96 bytes without states and 32 + 3 * 48 + 16 = 192 with
// them.
uint64_t CheckSectionLength(uint32_t recordCount, bool hasStates) {
  uint64_t perRecord = hasStates ? 3 * kContentHashBytes : kContentHashBytes;
  return kCheckHeaderBytes + recordCount * perRecord + kContentHashBytes;
}

CheckSectionStatus ReadCheckSection(CFile& exe, const PatchTrailer& trailer,
                                    const std::vector<PatchRecord>& records, CheckSection* section,
                                    PayloadCheck payloads) {
  uint64_t fileLength = exe.GetLength();
  uint8_t footer[kCheckFooterBytes];
  // The length test must come first: for a shorter file the unsigned subtraction in the read below
  // it would wrap.
  if (fileLength < kTrailerBytes + kCheckFooterBytes ||
      !ReadAt(exe, fileLength - kTrailerBytes - kCheckFooterBytes, footer, kCheckFooterBytes) ||
      memcmp(footer + 4, kCheckSignature, 8) != 0)
    return CheckSectionStatus::kAbsent;

  uint64_t length = ReadU32LE(footer);
  uint64_t room = fileLength - kTrailerBytes - kCheckFooterBytes;
  // The lower bound, 48 bytes, keeps the header and the section hash from overlapping; the upper
  // one keeps `start` from wrapping below zero.
  if (length < kCheckHeaderBytes + kContentHashBytes || length > room)
    return CheckSectionStatus::kDamaged;
  uint64_t start = room - length;
  std::vector<uint8_t> buffer;
  ContentHash own;
  uint8_t stored[kContentHashBytes], header[kCheckHeaderBytes];
  // The section is hashed in pieces before any memory is taken by its stated length, so a false
  // length costs one buffer of at most 1 MiB.
  if (!HashRange(exe, start, length - kContentHashBytes, &buffer, &own) ||
      !ReadAt(exe, start + length - kContentHashBytes, stored, kContentHashBytes) ||
      own != HashAt(stored) || !ReadAt(exe, start, header, kCheckHeaderBytes))
    return CheckSectionStatus::kDamaged;

  uint32_t flags = ReadU32LE(header + 8);
  if (ReadU32LE(header) != kCheckSectionVersion ||
      (flags & ~(kCheckFlagStates | kCheckFlagAbout)) != 0)
    return CheckSectionStatus::kUnsupported;
  bool hasStates = (flags & kCheckFlagStates) != 0;
  bool hasAbout = (flags & kCheckFlagAbout) != 0;
  uint32_t count = ReadU32LE(header + 4);
  uint64_t hashed = CheckSectionLength(count, hasStates);
  if (count != trailer.recordCount || count != records.size() ||
      ReadU32LE(header + 12) != trailer.layoutType ||
      (hasAbout ? length < hashed || length > hashed + kCheckAboutMaxBytes : length != hashed))
    return CheckSectionStatus::kDamaged;

  // The length now follows the table's, which lies wholly in the file, and the about part's.
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (!ReadAt(exe, start, bytes.data(), static_cast<uint32_t>(length)))
    return CheckSectionStatus::kDamaged;
  ParseHashes(bytes, count, hasStates, section);
  // Clears text left from an earlier read when the caller passes the same section again.
  section->about = PatchAbout();
  if (hasAbout &&
      !ParseAbout(bytes, static_cast<size_t>(hashed - kContentHashBytes), &section->about))
    return CheckSectionStatus::kDamaged;
  ContentHash table;
  // The count is widened before the product, which in 32 bits would wrap from 134,217,728 records
  // on.
  if (!HashRange(exe, trailer.tableOffset, uint64_t{count} * kRecordBytes, &buffer, &table) ||
      table != HashAt(header + 16) ||
      (payloads == PayloadCheck::kHashPayloads && !PayloadsMatch(exe, records, *section, &buffer)))
    return CheckSectionStatus::kDamaged;
  return CheckSectionStatus::kVerified;
}
