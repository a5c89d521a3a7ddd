#include "archive/chunked_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/endian.h"
#include "platform/file.h"

namespace {

// A stream that stopped without its end: the result InflateChunk reports for it.
int UnfinishedResult(int result, const z_stream& stream) {
  if (result == Z_NEED_DICT || (result == Z_BUF_ERROR && stream.avail_in == 0)) return Z_DATA_ERROR;
  // Z_OK here means the output filled before the stream ended: too long, so a failure too.
  return result == Z_OK ? Z_BUF_ERROR : result;
}

int StartInflate(z_stream* stream, const uint8_t* source, uint32_t sourceLength) {
  memset(stream, 0, sizeof *stream);
  int result = inflateInit(stream);
  stream->next_in = const_cast<Bytef*>(source);
  stream->avail_in = sourceLength;
  return result;
}

}  // namespace

int InflateChunk(uint8_t* destination, uint32_t* destinationLength, const uint8_t* source,
                 uint32_t sourceLength) {
  z_stream stream;
  int result = StartInflate(&stream, source, sourceLength);
  if (result != Z_OK) return result;
  stream.next_out = destination;
  stream.avail_out = *destinationLength;
  result = inflate(&stream, Z_FINISH);
  if (result == Z_STREAM_END) {
    *destinationLength = static_cast<uint32_t>(stream.total_out);
    return inflateEnd(&stream);
  }
  inflateEnd(&stream);
  return UnfinishedResult(result, stream);
}

namespace {

// Output grows by at most this much before the stream has produced it: a chunk that claims more
// than it holds costs what it really decodes to, not what it claims.
constexpr uint32_t kGrowthPiece = 1u << 20;

// Deflate never gets past this ratio, so no chunk can decode to more than this many bytes per
// stored byte.
constexpr uint64_t kMaxInflateRatio = 1032;

// True when `size` bytes could come out of a chunked form of `storedSize` bytes whose header
// gives `chunkSize` and `chunkCount`: the length table fits, the chunks cover the size, and the
// stored bytes could hold them at deflate's best ratio.
bool HeaderCanDecodeTo(uint64_t chunkSize, uint64_t chunkCount, uint64_t storedSize,
                       uint64_t size) {
  if (storedSize < 12 || 12 + 4 * chunkCount > storedSize) return false;
  return chunkSize * chunkCount >= size && size <= storedSize * kMaxInflateRatio;
}

// A zlib stream being inflated, ended however its user leaves: growing the output may throw
// bad_alloc, and reading the stream from the archive CFileException.
class InflatingStream {
 public:
  InflatingStream(const uint8_t* source, uint32_t sourceLength)
      : started_(StartInflate(&stream_, source, sourceLength) == Z_OK) {}
  ~InflatingStream() {
    if (started_) inflateEnd(&stream_);
  }
  InflatingStream(const InflatingStream&) = delete;
  InflatingStream& operator=(const InflatingStream&) = delete;

  bool Started() const { return started_; }
  z_stream& Stream() { return stream_; }

 private:
  z_stream stream_;
  bool started_;
};

// Inflates the whole zlib stream in `source` onto the end of `output`, which must grow by exactly
// `expected` bytes. The output is grown a piece at a time as the stream produces it.
bool InflateOnto(std::vector<uint8_t>* output, uint32_t expected, const uint8_t* source,
                 uint32_t sourceLength) {
  InflatingStream inflating(source, sourceLength);
  if (!inflating.Started()) return false;
  z_stream& stream = inflating.Stream();
  size_t start = output->size();
  uint64_t produced = 0;
  uint8_t beyond;  // room for one byte past `expected`, to see a stream that is too long
  int result;
  do {
    if (produced < expected) {
      size_t grown = static_cast<size_t>(std::min<uint64_t>(expected - produced, kGrowthPiece));
      output->resize(start + produced + grown);
      stream.next_out = output->data() + start + produced;
      stream.avail_out = static_cast<uInt>(grown);
    } else {
      stream.next_out = &beyond;
      stream.avail_out = 1;
    }
    uInt room = stream.avail_out;
    result = inflate(&stream, Z_NO_FLUSH);
    produced += room - stream.avail_out;
  } while (result == Z_OK && produced <= expected);
  output->resize(start + std::min<uint64_t>(produced, expected));
  return result == Z_STREAM_END && produced == expected;
}

// Decodes the chunked form in `stored` onto `output`, `size` bytes; HeaderCanDecodeTo must hold.
bool DecodeChunks(const uint8_t* stored, uint64_t storedSize, uint64_t size,
                  std::vector<uint8_t>* output) {
  uint32_t chunkSize = ReadU32LE(stored);
  uint64_t chunkCount = ReadU32LE(stored + 4);
  const uint8_t* lengths = stored + 12;

  uint64_t readPosition = FirstChunkPosition(chunkCount);
  uint64_t outputPosition = 0;
  for (uint64_t k = 0; k < chunkCount; ++k) {
    uint64_t remaining = outputPosition < size ? size - outputPosition : 0;
    uint32_t expected = static_cast<uint32_t>(remaining < chunkSize ? remaining : chunkSize);
    uint32_t storedLength = ReadU32LE(lengths + 4 * k);
    const uint8_t* chunk = stored + readPosition;
    if (readPosition + storedLength > storedSize) return false;
    if (storedLength == expected) {
      output->insert(output->end(), chunk, chunk + expected);
    } else if (storedLength < 4 || !InflateOnto(output, expected, chunk + 4, storedLength - 4)) {
      return false;
    }
    readPosition = RoundUp(readPosition + storedLength, kChunkBoundary);
    outputPosition += chunkSize;
  }
  // Chunks that cover less than the entry would leave bytes nobody wrote.
  return outputPosition >= size;
}

// Inflates the start of the zlib stream of `length` bytes at `position` of `archive` into `out`
// until it holds `want` bytes, reading the stream a piece at a time. False when the stream is
// damaged or ends first.
bool InflateStart(CFile& archive, uint64_t position, uint32_t length, uint32_t want, uint8_t* out) {
  if (want == 0) return true;
  InflatingStream inflating(nullptr, 0);
  if (!inflating.Started()) return false;
  z_stream& stream = inflating.Stream();
  stream.next_out = out;
  stream.avail_out = want;
  uint8_t piece[4096];
  int result = Z_OK;
  archive.Seek(static_cast<int64_t>(position), CFile::kBegin);
  while (result == Z_OK && stream.avail_out > 0 && length > 0) {
    uint32_t got = archive.Read(piece, std::min<uint32_t>(length, sizeof piece));
    if (got == 0) break;
    length -= got;
    stream.next_in = piece;
    stream.avail_in = got;
    result = inflate(&stream, Z_NO_FLUSH);
  }
  return stream.avail_out == 0 && (result == Z_OK || result == Z_STREAM_END);
}

// Appends to `bytes` the first `count` decoded bytes of the chunked form of `storedSize` bytes
// at `offset` of `archive`, whose header gives `chunkSize` and `chunkCount` and which decodes to
// `size` bytes (HeaderCanDecodeTo holds), decoding only the chunks they need. False when one of
// those chunks cannot be read or decoded.
bool DecodeStart(CFile& archive, uint64_t offset, uint64_t storedSize, uint32_t chunkSize,
                 uint32_t chunkCount, uint32_t size, uint32_t count, std::vector<uint8_t>* bytes) {
  uint64_t readPosition = FirstChunkPosition(chunkCount), outputPosition = 0;
  for (uint32_t k = 0; k < chunkCount && bytes->size() < count; ++k) {
    uint8_t word[4];
    archive.Seek(static_cast<int64_t>(offset + 12 + 4 * uint64_t{k}), CFile::kBegin);
    if (archive.Read(word, sizeof word) != sizeof word) return false;
    uint32_t storedLength = ReadU32LE(word);
    uint64_t remaining = outputPosition < size ? size - outputPosition : 0;
    uint32_t expected = static_cast<uint32_t>(std::min<uint64_t>(remaining, chunkSize));
    uint32_t want = std::min(expected, count - static_cast<uint32_t>(bytes->size()));
    if (readPosition + storedLength > storedSize) return false;
    size_t start = bytes->size();
    bytes->resize(start + want);
    uint64_t chunk = offset + readPosition;
    if (storedLength == expected) {
      archive.Seek(static_cast<int64_t>(chunk), CFile::kBegin);
      if (archive.Read(bytes->data() + start, want) != want) return false;
    } else if (storedLength < 4 ||
               !InflateStart(archive, chunk + 4, storedLength - 4, want, bytes->data() + start)) {
      return false;
    }
    readPosition = RoundUp(readPosition + storedLength, kChunkBoundary);
    outputPosition += chunkSize;
  }
  return bytes->size() == count;
}

}  // namespace

std::optional<std::vector<uint8_t>> DecodeStoredBytes(const uint8_t* stored, uint32_t storedSize,
                                                      uint32_t size) {
  try {
    if (storedSize < 12 ||
        !HeaderCanDecodeTo(ReadU32LE(stored), ReadU32LE(stored + 4), storedSize, size))
      return std::nullopt;
    std::vector<uint8_t> output;
    if (!DecodeChunks(stored, storedSize, size, &output)) return std::nullopt;
    return output;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

std::optional<std::vector<uint8_t>> DecodeStoredStart(CFile& archive, uint64_t offset,
                                                      uint32_t storedSize, uint32_t size,
                                                      uint32_t count) {
  uint8_t header[12];
  archive.Seek(static_cast<int64_t>(offset), CFile::kBegin);
  if (storedSize < sizeof header || archive.Read(header, sizeof header) != sizeof header)
    return std::nullopt;
  uint32_t chunkSize = ReadU32LE(header), chunkCount = ReadU32LE(header + 4);
  if (!HeaderCanDecodeTo(chunkSize, chunkCount, storedSize, size)) return std::nullopt;
  std::vector<uint8_t> bytes;
  if (!DecodeStart(archive, offset, storedSize, chunkSize, chunkCount, size, std::min(count, size),
                   &bytes))
    return std::nullopt;
  return bytes;
}
