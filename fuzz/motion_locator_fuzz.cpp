// FindMotionBlock and LocateMotionData. Input: a 4-byte little-endian entry length for the
// header check, then the bytes of an uncompressed entry. A block found must lie inside the entry.
#include <algorithm>

#include "archive/archive_file.h"
#include "archive/motion_locator.h"
#include "fuzz/fuzz_support.h"
#include "platform/endian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t claimed = ReadU32LE(data);
  Bytes entryBytes(data + 4, data + size);

  uint8_t header[kMotionHeaderBytes] = {};
  std::copy_n(entryBytes.begin(), std::min<size_t>(entryBytes.size(), kMotionHeaderBytes), header);
  uint32_t start = 0;
  if (FindMotionBlock(header, claimed, &start)) {
    FUZZ_CHECK(start == 16 || start == 32);
    FUZZ_CHECK(uint64_t{start} + kMotionBlockSize <= claimed);
  }

  CZEPHFile_BIN_TQ4 archive;
  FUZZ_CHECK(OpenSmallArchive(ScratchFolder(),
                              {PlainEntry(PatternBytes(0, 8)), PlainEntry(entryBytes)}, &archive));
  uint32_t blockSize = 0, offset = 0;
  if (LocateMotionData(archive, 1, &blockSize, &offset)) {
    uint64_t entryStart = archive.GetEntryOffset(1);
    FUZZ_CHECK(blockSize == kMotionBlockSize);
    FUZZ_CHECK(offset >= entryStart);
    FUZZ_CHECK(uint64_t{offset} + blockSize <= entryStart + entryBytes.size());
  }
  return 0;
}
