#include "tools/simulated_archive.h"

#include <algorithm>
#include <cstring>

uint64_t SimulatedArchive::Seek(int64_t offset, SeekPosition from) {
  uint64_t base = from == kBegin ? 0 : from == kCurrent ? position_ : GetLength();
  position_ = base + static_cast<uint64_t>(offset);
  return position_;
}

uint64_t SimulatedArchive::GetLength() {
  uint64_t length = CFile::GetLength();
  for (const Piece& piece : pieces_) length = std::max(length, piece.offset + piece.bytes.size());
  return length;
}

uint32_t SimulatedArchive::Read(void* buffer, uint32_t count) {
  uint64_t length = GetLength();
  if (position_ >= length) return 0;
  uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(count, length - position_));
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // Bytes past the file's end that no piece covers are the zero fill before a copy.
  memset(out, 0, got);
  uint64_t fileLength = CFile::GetLength();
  if (position_ < fileLength) {
    uint32_t fromFile = static_cast<uint32_t>(std::min<uint64_t>(got, fileLength - position_));
    CFile::Seek(static_cast<int64_t>(position_), kBegin);
    if (CFile::Read(out, fromFile) != fromFile) return 0;
  }
  uint64_t end = position_ + got;
  for (const Piece& piece : pieces_) {
    uint64_t from = std::max(position_, piece.offset);
    uint64_t to = std::min(end, piece.offset + piece.bytes.size());
    if (from < to)
      memcpy(out + (from - position_), piece.bytes.data() + (from - piece.offset), to - from);
  }
  position_ = end;
  return got;
}

void SimulatedArchive::Write(const void* buffer, uint32_t count) {
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  pieces_.push_back({position_, std::vector<uint8_t>(in, in + count)});
  position_ += count;
}

bool SimulatedArchive::SimulateExpansion(uint32_t n) {
  if (n >= GetEntryCount()) return false;
  if (!IsEntryCompressed(n)) return true;
  uint32_t copyOffset;
  std::vector<uint8_t> decoded;
  if (!PrepareExpansion(n, &copyOffset, &decoded)) return false;
  uint32_t size = static_cast<uint32_t>(decoded.size());
  // The zero fill after the copy is left out: the next copy's place, rounded up to 2048 from
  // the copy's end, is the same either way.
  pieces_.push_back({copyOffset, std::move(decoded)});
  SetIndexEntry(n, UncompressedCopyEntry(copyOffset, size));
  return true;
}
