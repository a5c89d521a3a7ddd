// Finding the motion block inside an entry.
//
// A motion container starts with a header of 32-bit little-endian words:
//
//   +0   4   part count       3 or 4
//   +4   4   size of part 0   0x3C00
//   +8   4   size of part 1   0x4800
//   ...      one size word for each further part
//
// The header (4 + 4 x part count bytes) is rounded up to a multiple of 16 and the parts follow it
// back to back. The motion block is parts 0 and 1 together: kMotionBlockSize bytes starting 16
// bytes into the entry for 3 parts, 32 for 4.
#ifndef LINKPATCH_ARCHIVE_MOTION_LOCATOR_H_
#define LINKPATCH_ARCHIVE_MOTION_LOCATOR_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/round_up.h"

class CZEPHFile_BIN_TQ4;

constexpr uint32_t kMotionHeaderBytes = 12;
constexpr uint32_t kMotionPart0Bytes = 0x3C00;
constexpr uint32_t kMotionPart1Bytes = 0x4800;
constexpr uint32_t kMotionBlockSize = kMotionPart0Bytes + kMotionPart1Bytes;  // 0x8400

// Where the parts start in a container of `partCount` parts: the header rounded up to 16.
constexpr uint32_t MotionPartsStart(uint32_t partCount) {
  return static_cast<uint32_t>(RoundUp(4 + uint64_t{4} * partCount, 16));
}

// Checks a container header (the first kMotionHeaderBytes of an entry of `entryBytes` bytes).
// True, with the block's start relative to the entry, when the header is a motion container's
// and the whole block lies inside the entry.
bool FindMotionBlock(const uint8_t* header, uint32_t entryBytes, uint32_t* blockStart);
// The motion block of an entry's whole (decoded) bytes, or nothing when it holds none.
std::optional<std::vector<uint8_t>> CopyMotionBlock(const std::vector<uint8_t>& entry);

// For uncompressed entry n of `archive`: true with the block's `size` and `offset` in the archive,
// false when n is out of range, the entry is compressed or holds no whole motion block. Reads the
// header only. Read errors throw CFileException.
bool LocateMotionData(CZEPHFile_BIN_TQ4& archive, uint32_t n, uint32_t* size, uint32_t* offset);

// What the decoded start of compressed entry n of `archive` says of its motion block, before the
// entry is expanded for it.
enum class CompressedMotion {
  kFound,       // a motion container header whose whole block lies inside the decoded size
  kNone,        // the entry holds no motion block
  kUndecodable  // its start cannot be read or decoded (nor, then, the entry)
};
// Decodes only the first kMotionHeaderBytes of the entry's content (ReadEntryStart), so that an
// entry without a motion block is never expanded, whatever its size. n must be in range and the
// entry compressed. Read errors throw CFileException.
CompressedMotion CheckCompressedMotion(CZEPHFile_BIN_TQ4& archive, uint32_t n);

#endif  // LINKPATCH_ARCHIVE_MOTION_LOCATOR_H_
