/*
 * Decides from the first twelve bytes of an entry whether it holds a motion block and where that
 * block starts. FindMotionBlock makes the whole decision; the other functions differ in where the
 * header comes from: decoded bytes in memory, a plain entry in the archive, or the decoded start
 * of a compressed entry.
 */
#include "archive/motion_locator.h"

#include "archive/archive_file.h"
#include "platform/endian.h"

bool FindMotionBlock(const uint8_t* header, uint32_t entryBytes, uint32_t* blockStart) {
  if (entryBytes < kMotionHeaderBytes) return false;
  uint32_t partCount = ReadU32LE(header);
  // This also bounds the start computed below: 16 for 3 parts (4 + 12), 32 for 4 (4 + 16 = 20,
  // rounded up).
  if (partCount != 3 && partCount != 4) return false;
  if (ReadU32LE(header + 4) != kMotionPart0Bytes || ReadU32LE(header + 8) != kMotionPart1Bytes)
    return false;
  uint32_t start = MotionPartsStart(partCount);
  // The header alone does not prove the block is there; never write past the entry.
  if (uint64_t{start} + kMotionBlockSize > entryBytes) return false;
  *blockStart = start;
  return true;
}

std::optional<std::vector<uint8_t>> CopyMotionBlock(const std::vector<uint8_t>& entry) {
  uint32_t start;
  // An entry under 12 bytes, even an empty one, is turned down before its data is read. `start` is
  // set only on success.
  if (!FindMotionBlock(entry.data(), static_cast<uint32_t>(entry.size()), &start))
    return std::nullopt;
  return std::vector<uint8_t>(entry.begin() + start, entry.begin() + start + kMotionBlockSize);
}

bool LocateMotionData(CZEPHFile_BIN_TQ4& archive, uint32_t n, uint32_t* size, uint32_t* offset) {
  if (archive.IsEntryCompressed(n) || !archive.IsEntryAddressable(n)) return false;
  uint32_t stored = archive.GetEntryStoredSize(n), entryOffset = archive.GetEntryOffset(n);
  // Without this check the header read could run on into whatever follows a short entry.
  if (stored < kMotionHeaderBytes) return false;

  uint8_t header[kMotionHeaderBytes];
  archive.Seek(entryOffset, CFile::kBegin);
  if (archive.Read(header, kMotionHeaderBytes) != kMotionHeaderBytes) return false;
  uint32_t blockStart;
  if (!FindMotionBlock(header, stored, &blockStart)) return false;
  *size = kMotionBlockSize;
  *offset = entryOffset + blockStart;
  return true;
}

CompressedMotion CheckCompressedMotion(CZEPHFile_BIN_TQ4& archive, uint32_t n) {
  std::optional<std::vector<uint8_t>> start = archive.ReadEntryStart(n, kMotionHeaderBytes);
  if (!start) return CompressedMotion::kUndecodable;
  // Twelve decoded bytes are at hand, but the block must fit the whole decoded entry, so
  // GetEntrySize is the bound.
  uint32_t blockStart;
  // A start shorter than the header is an entry shorter than it.
  if (start->size() < kMotionHeaderBytes ||
      !FindMotionBlock(start->data(), archive.GetEntrySize(n), &blockStart))
    return CompressedMotion::kNone;
  return CompressedMotion::kFound;
}
