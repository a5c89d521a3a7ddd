#include "archive/chunked_reader.h"

#include <zlib.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "archive/archive_file.h"
#include "platform/endian.h"

int InflateChunk(uint8_t* destination, uint32_t* destinationLength, const uint8_t* source,
                 uint32_t sourceLength) {
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  int result = inflateInit(&stream);
  if (result != Z_OK) return result;
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = sourceLength;
  stream.next_out = destination;
  stream.avail_out = *destinationLength;
  result = inflate(&stream, Z_FINISH);
  if (result == Z_STREAM_END) {
    *destinationLength = static_cast<uint32_t>(stream.total_out);
    return inflateEnd(&stream);
  }
  inflateEnd(&stream);
  if (result == Z_NEED_DICT || (result == Z_BUF_ERROR && stream.avail_in == 0)) return Z_DATA_ERROR;
  // Z_OK here means the output filled before the stream ended: too long, so a failure too.
  return result == Z_OK ? Z_BUF_ERROR : result;
}

namespace {

// Deflate never gets past this ratio, so no chunk can decode to more than this many bytes per
// stored byte.
constexpr uint64_t kMaxInflateRatio = 1032;

// True when `size` bytes could come out of the chunked form in `stored` at all: a header, chunks
// enough to cover them, and stored bytes enough to hold them at deflate's best ratio. Settled
// before the decoded bytes are allocated, so a damaged record cannot claim gigabytes.
bool CanDecodeTo(const uint8_t* stored, uint64_t storedSize, uint64_t size) {
  if (storedSize < 12) return false;
  uint64_t chunkSize = ReadU32LE(stored), chunkCount = ReadU32LE(stored + 4);
  if (12 + 4 * chunkCount > storedSize) return false;
  return chunkSize * chunkCount >= size && size <= storedSize * kMaxInflateRatio;
}

// Decodes the chunked form in `stored` into `output` of `size` bytes; CanDecodeTo must hold.
bool DecodeChunks(const uint8_t* stored, uint64_t storedSize, uint8_t* output, uint64_t size) {
  uint32_t chunkSize = ReadU32LE(stored);
  uint64_t chunkCount = ReadU32LE(stored + 4);
  const uint8_t* lengths = stored + 12;

  uint64_t readPosition = FirstChunkPosition(chunkCount);
  uint64_t outputPosition = 0;
  for (uint64_t k = 0; k < chunkCount; ++k) {
    uint64_t remaining = outputPosition < size ? size - outputPosition : 0;
    uint32_t expected = static_cast<uint32_t>(remaining < chunkSize ? remaining : chunkSize);
    uint32_t storedLength = ReadU32LE(lengths + 4 * k);
    uint8_t* at = output + (outputPosition < size ? outputPosition : size);
    if (readPosition + storedLength > storedSize) return false;
    if (storedLength == expected) {
      if (expected) memcpy(at, stored + readPosition, expected);
    } else {
      if (storedLength < 4) return false;
      uint32_t produced = expected;
      int result = InflateChunk(at, &produced, stored + readPosition + 4, storedLength - 4);
      if (result != Z_OK || produced != expected) return false;
    }
    readPosition = RoundUp(readPosition + storedLength, kChunkBoundary);
    outputPosition += chunkSize;
  }
  // Chunks that cover less than the entry would leave bytes nobody wrote.
  return outputPosition >= size;
}

}  // namespace

std::optional<std::vector<uint8_t>> CZEPHFile_BIN_TQ4::ReadEntry(uint32_t n) {
  bool inRange = n < GetEntryCount();
  uint32_t storedSize = inRange ? GetEntryStoredSize(n) : 0;
  uint32_t size = inRange ? GetEntrySize(n) : 0;
  uint32_t offset = inRange ? GetEntryOffset(n) : 0;
  bool compressed = inRange && IsEntryCompressed(n);
  if (inRange && !IsEntryAddressable(n)) return std::nullopt;

  // Stored bytes the archive does not hold are never allocated for.
  if (uint64_t{offset} + storedSize > GetLength()) return std::nullopt;
  try {
    std::vector<uint8_t> stored(storedSize);
    Seek(offset, kBegin);
    if (Read(stored.data(), storedSize) != storedSize) return std::nullopt;
    if (!compressed) return stored;
    if (!CanDecodeTo(stored.data(), storedSize, size)) return std::nullopt;

    std::vector<uint8_t> output(size);
    if (!DecodeChunks(stored.data(), storedSize, output.data(), size)) return std::nullopt;
    return output;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {  // more than a 32-bit build can hold at once
    return std::nullopt;
  }
}
