// ReadEntry's chunk walk. Input: the entry's size and the stored size its record claims (0: the
// real one), 32-bit little-endian each, then the entry's stored bytes, read as a compressed entry.
// Decoding must fail or give exactly the entry's size, and never touch memory outside the stored or
// decoded bytes (the sanitizers watch that).
#include "archive/archive_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/endian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  FolderEntry entry = PlainEntry(Bytes(data + 8, data + size));
  entry.size = ReadU32LE(data);
  entry.storedSizeOverride = ReadU32LE(data + 4);
  entry.compressed = true;
  CZEPHFile_BIN_TQ4 archive;
  FUZZ_CHECK(OpenSmallArchive(ScratchFolder(), {PlainEntry(PatternBytes(0, 8)), entry}, &archive));
  std::optional<Bytes> decoded = archive.ReadEntry(1);
  // A compressed entry without a size is read as stored (the flag rule of Open).
  uint32_t expected =
      archive.IsEntryCompressed(1) ? archive.GetEntrySize(1) : archive.GetEntryStoredSize(1);
  if (decoded) FUZZ_CHECK(decoded->size() == expected);
  return 0;
}
