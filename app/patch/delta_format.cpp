/*
 * Reads and writes the operations of a delta payload. WalkDelta decodes one operation at a time,
 * checks it against the old content, the payload and the new size, and only then hands it to the
 * visitor. DeltaWriter does the reverse, gathering added bytes until a copy or Finish writes them
 * out. Both sides keep a running expected offset and must move it alike, or copies would decode to
 * the wrong place.
 */
#include "app/patch/delta_format.h"

namespace {

constexpr int kMaxNumberBytes = 5;

// The LEB128 number at `*at`, moving `*at` past it; false when it runs past `end` or 5 bytes, or
// its value past 32 bits shifted left once (a header) or a zigzag distance's room.
bool ReadNumber(const uint8_t* delta, size_t end, size_t* at, uint64_t* value) {
  *value = 0;
  for (int i = 0; i < kMaxNumberBytes; ++i) {
    if (*at >= end) return false;
    uint8_t byte = delta[(*at)++];
    *value |= uint64_t{byte & 0x7Fu} << (7 * i);
    // Five bytes can carry 35 bits, so the value is bounded as well: 33 bits hold a 32-bit length
    // and its type bit.
    if ((byte & 0x80) == 0) return *value < (uint64_t{1} << 33);
  }
  return false;
}

void AppendNumber(std::vector<uint8_t>* out, uint64_t value) {
  while (value >= 0x80) {
    out->push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<uint8_t>(value));
}

}  // namespace

DeltaCheck WalkDelta(const uint8_t* delta, size_t length, uint64_t oldSize, uint64_t newSize,
                     const std::function<void(const DeltaOperation&)>& visit) {
  size_t at = 0;
  uint64_t made = 0;
  int64_t expected = 0;
  while (at < length) {
    uint64_t header;
    if (!ReadNumber(delta, length, &at, &header)) return DeltaCheck::kBadNumber;
    uint64_t count = header >> 1;
    if (count == 0) return DeltaCheck::kEmptyOperation;
    if (count > UINT32_MAX) return DeltaCheck::kBadNumber;
    DeltaOperation op;
    op.copy = (header & 1) == 0;
    op.length = static_cast<uint32_t>(count);
    if (op.copy) {
      uint64_t zigzag;
      if (!ReadNumber(delta, length, &at, &zigzag) || zigzag > UINT32_MAX * uint64_t{2} + 1)
        return DeltaCheck::kBadNumber;
      // Odd values are negative: 3 gives -1 - 1 = -2, while 4 gives 2.
      int64_t distance =
          (zigzag & 1) ? -static_cast<int64_t>(zigzag >> 1) - 1 : static_cast<int64_t>(zigzag >> 1);
      int64_t start = expected + distance;
      // The order matters: once start is known to lie within 0..oldSize, oldSize - start cannot
      // wrap.
      if (start < 0 || static_cast<uint64_t>(start) > oldSize || count > oldSize - start)
        return DeltaCheck::kCopyOutside;
      op.from = static_cast<uint64_t>(start);
      expected = start + static_cast<int64_t>(count);
    } else {
      if (count > length - at) return DeltaCheck::kAddOutside;
      op.from = at;
      at += static_cast<size_t>(count);
      expected += static_cast<int64_t>(count);
    }
    // made never passes newSize, so the subtraction cannot wrap, and a visitor never gets more
    // than newSize bytes in total.
    if (count > newSize - made) return DeltaCheck::kSizeMismatch;
    made += count;
    if (visit) visit(op);
  }
  return made == newSize ? DeltaCheck::kSound : DeltaCheck::kSizeMismatch;
}

void DeltaWriter::Copy(uint64_t from, uint32_t length) {
  if (length == 0) return;
  // The pending add moves expected_, from which the distance below is measured, so it has to be
  // written first.
  FlushAdd();
  AppendNumber(&out_, uint64_t{length} << 1);
  int64_t distance = static_cast<int64_t>(from) - expected_;
  // Adding 1 before negating mirrors the reader: -2 becomes 1, then 3.
  AppendNumber(&out_, distance < 0 ? (static_cast<uint64_t>(-(distance + 1)) << 1) | 1
                                   : static_cast<uint64_t>(distance) << 1);
  expected_ = static_cast<int64_t>(from) + length;
}

void DeltaWriter::Add(const uint8_t* bytes, uint32_t length) {
  pending_.insert(pending_.end(), bytes, bytes + length);
}

void DeltaWriter::FlushAdd() {
  if (pending_.empty()) return;
  AppendNumber(&out_, (uint64_t{pending_.size()} << 1) | 1);
  out_.insert(out_.end(), pending_.begin(), pending_.end());
  expected_ += static_cast<int64_t>(pending_.size());
  pending_.clear();
}

std::vector<uint8_t> DeltaWriter::Finish() {
  FlushAdd();
  expected_ = 0;
  std::vector<uint8_t> out;
  out.swap(out_);
  return out;
}
