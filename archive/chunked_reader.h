// Reading entries, and the chunked form of compressed entries.
//
// A compressed entry's stored bytes (positions from the entry's start, 32-bit little-endian):
//
//   +0    4            chunk size     uncompressed bytes per chunk; the last may hold fewer
//   +4    4            chunk count
//   +8    4            third word     not read
//   +12   4 x count    chunk lengths  stored length of each chunk, in order
//   ...                fill up to the next multiple of 128, not read
//
// Chunk 0 starts at (12 + 4 x count) rounded up to a multiple of 128, chunk k at the end of
// chunk k-1 rounded up to a multiple of 128. Chunk k's expected length is the smaller of the
// chunk size and the entry bytes not yet produced. A chunk whose stored length equals its
// expected length is a raw copy; any other is a 4-byte word (not read) and a zlib-format stream
// of stored length - 4 bytes that must inflate to exactly the expected length.
//
// Decoding (DecodeStoredBytes, which ReadEntry in archive_file.h uses) fails when the header or a
// chunk does not fit inside the stored bytes, a chunk does not decode to its expected length, or
// the chunks produce fewer bytes than the entry's size. It holds the decoded bytes of one entry,
// no more: they grow as the chunks produce them, at most a mebibyte ahead, so a header that claims
// more than its chunks hold costs only what they really decode to. Before decoding, the chunks must
// cover the size and the size must be at most 1032 times the stored size (deflate's best ratio).
// An allocation that fails is a failed decoding.
//
// DecodeStoredStart (for ReadEntryStart) reads the header, the lengths of the first chunks and as
// much of them as the bytes asked for need (chunk after chunk when the first is shorter), so its
// cost depends on the bytes asked for, not on the entry's size.
#ifndef LINKPATCH_ARCHIVE_CHUNKED_READER_H_
#define LINKPATCH_ARCHIVE_CHUNKED_READER_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/round_up.h"

class CFile;

// Inflates one whole zlib-format stream from `source` into `destination` in a single call.
// `*destinationLength` is the capacity on entry and the bytes produced on success. Returns a zlib
// result code; anything other than Z_OK is failure.
int InflateChunk(uint8_t* destination, uint32_t* destinationLength, const uint8_t* source,
                 uint32_t sourceLength);

// The `size` bytes that a compressed entry's `storedSize` stored bytes decode to, as ReadEntry
// decodes them; nothing when they do not.
std::optional<std::vector<uint8_t>> DecodeStoredBytes(const uint8_t* stored, uint32_t storedSize,
                                                      uint32_t size);

// The first `count` bytes (at most `size`) that the chunked form of `storedSize` bytes at `offset`
// of `archive` decodes to, decoding only the chunks they need, which are not checked to their end.
// Nothing when the header could not give `size` bytes or one of those chunks cannot be read or
// decoded. Read errors throw CFileException.
std::optional<std::vector<uint8_t>> DecodeStoredStart(CFile& archive, uint64_t offset,
                                                      uint32_t storedSize, uint32_t size,
                                                      uint32_t count);

// Start of the first chunk for `chunkCount` chunks: (12 + 4 x count) rounded up to 128.
constexpr uint64_t kChunkBoundary = 128;
constexpr uint64_t FirstChunkPosition(uint64_t chunkCount) {
  return RoundUp(12 + 4 * chunkCount, kChunkBoundary);
}

#endif  // LINKPATCH_ARCHIVE_CHUNKED_READER_H_
