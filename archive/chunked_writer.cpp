/*
 * Lays out data in the chunked form: a header with zeroed lengths first, then each chunk appended
 * at a multiple of 128 and its length written back into the header. CompressChunk returns an empty
 * vector on failure, which MakeChunkedEntry turns into a raw chunk.
 */
#include "archive/chunked_writer.h"

#include <zlib.h>

#include <algorithm>

#include "archive/chunked_reader.h"
#include "platform/endian.h"

namespace {

void AlignTo128(std::vector<uint8_t>* out) {
  out->resize(RoundUp(out->size(), kChunkBoundary), 0);
}

// A compressed chunk: a 4-byte word (the uncompressed length, which readers skip) and the stream.
std::vector<uint8_t> CompressChunk(const uint8_t* data, uint32_t length, int level) {
  uLongf bound = compressBound(length);
  std::vector<uint8_t> chunk(4 + bound);
  WriteU32LE(chunk.data(), length);
  if (compress2(chunk.data() + 4, &bound, data, length, level) != Z_OK) return {};
  chunk.resize(4 + bound);
  return chunk;
}

}  // namespace

std::vector<uint8_t> MakeChunkedEntry(const uint8_t* data, uint32_t size,
                                      const ChunkedOptions& options) {
  uint32_t chunkSize = std::max<uint32_t>(options.chunkSize, 1);
  // Rounds up without a sum that could overflow: 0x14000 over 0x8000 gives 2 + 1 = 3. Size 0 is
  // set apart because size - 1 would wrap.
  uint32_t count = size == 0 ? 0 : (size - 1) / chunkSize + 1;
  std::vector<uint8_t> out(12 + 4 * static_cast<size_t>(count), 0);
  WriteU32LE(out.data(), chunkSize);
  WriteU32LE(out.data() + 4, count);
  WriteU32LE(out.data() + 8, options.thirdWord);
  AlignTo128(&out);
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t begin = k * chunkSize;
    uint32_t length = std::min(chunkSize, size - begin);
    std::vector<uint8_t> chunk;
    if (!options.rawChunks.count(k)) chunk = CompressChunk(data + begin, length, options.level);
    // An equal length must also go raw, since the reader tells the two forms apart by length
    // alone.
    if (chunk.empty() || chunk.size() >= length) chunk.assign(data + begin, data + begin + length);
    WriteU32LE(out.data() + 12 + 4 * k, static_cast<uint32_t>(chunk.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    if (k + 1 < count) AlignTo128(&out);
  }
  return out;
}
