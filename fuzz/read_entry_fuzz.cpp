// ReadEntry's chunk walk. Input: a 4-byte little-endian entry size, then the entry's stored
// bytes, read as a compressed entry. Decoding must fail or give exactly the entry's size, and
// never touch memory outside the stored or decoded bytes (the sanitizers watch that).
#include "archive/archive_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/endian.h"

namespace {

// Sizes stay below this so one input cannot ask for gigabytes of decoded bytes.
constexpr uint32_t kMaxSize = 1u << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  FolderEntry entry = PlainEntry(Bytes(data + 4, data + size));
  entry.size = ReadU32LE(data) % kMaxSize;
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
