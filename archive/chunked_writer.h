// Writing the chunked form of a compressed entry (layout in chunked_reader.h). The patcher never
// compresses; authors' tools and tests use this to make archives the reader understands.
#ifndef LINKPATCH_ARCHIVE_CHUNKED_WRITER_H_
#define LINKPATCH_ARCHIVE_CHUNKED_WRITER_H_

#include <cstdint>
#include <set>
#include <vector>

struct ChunkedOptions {
  uint32_t chunkSize = 0x8000;
  uint32_t thirdWord = 0;
  int level = 6;                 // zlib level for compressed chunks
  std::set<uint32_t> rawChunks;  // chunks stored raw whatever compression would give
};

// Chunks `size` bytes of `data`. A chunk is stored raw when asked, when compression does not make
// it smaller, or when its compressed form would be exactly as long as the raw bytes (the reader
// would take it for a raw copy).
std::vector<uint8_t> MakeChunkedEntry(const uint8_t* data, uint32_t size,
                                      const ChunkedOptions& options = ChunkedOptions());

#endif  // LINKPATCH_ARCHIVE_CHUNKED_WRITER_H_
