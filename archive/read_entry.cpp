// Reading an entry of the archive object: its stored bytes, decoded when it is compressed (the
// chunked form in chunked_reader.h).
#include <algorithm>
#include <new>
#include <stdexcept>

#include "archive/archive_file.h"
#include "archive/chunked_reader.h"

std::optional<std::vector<uint8_t>> CZEPHFile_BIN_TQ4::ReadEntry(uint32_t n) {
  if (!IsEntryAddressable(n)) return std::nullopt;
  uint32_t storedSize = GetEntryStoredSize(n), offset = GetEntryOffset(n);
  // Stored bytes the archive does not hold are never allocated for.
  if (uint64_t{offset} + storedSize > GetLength()) return std::nullopt;
  try {
    std::vector<uint8_t> stored(storedSize);
    Seek(offset, kBegin);
    if (Read(stored.data(), storedSize) != storedSize) return std::nullopt;
    if (!IsEntryCompressed(n)) return stored;
    return DecodeStoredBytes(stored.data(), storedSize, GetEntrySize(n));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {  // more than a 32-bit build can hold at once
    return std::nullopt;
  }
}

std::optional<std::vector<uint8_t>> CZEPHFile_BIN_TQ4::ReadEntryStart(uint32_t n, uint32_t count) {
  if (n >= GetEntryCount() || !IsEntryAddressable(n)) return std::nullopt;
  uint32_t storedSize = GetEntryStoredSize(n), size = GetEntrySize(n);
  uint64_t offset = GetEntryOffset(n);
  if (offset + storedSize > GetLength()) return std::nullopt;
  if (IsEntryCompressed(n)) return DecodeStoredStart(*this, offset, storedSize, size, count);
  std::vector<uint8_t> bytes(std::min(count, storedSize));
  Seek(static_cast<int64_t>(offset), kBegin);
  if (Read(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) return std::nullopt;
  return bytes;
}
