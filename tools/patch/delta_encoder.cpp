#include "tools/patch/delta_encoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/patch/delta_format.h"

namespace {

constexpr size_t kBlock = 16;
// The shortest run a copy on the diagonal is taken for: fewer bytes cost less as part of an add.
constexpr size_t kMinDiagonal = 4;
constexpr uint32_t kMultiplier = 0x01000193;
// An upper bound on one operation's length, below 2^32.
constexpr size_t kMaxOperation = 0x80000000u;

uint32_t HashOf(const uint8_t* bytes) {
  uint32_t hash = 0;
  for (size_t i = 0; i < kBlock; ++i) hash = hash * kMultiplier + bytes[i];
  return hash;
}

// The old content's blocks by hash, the first block of each hash kept.
class BlockIndex {
 public:
  explicit BlockIndex(const Bytes& old) {
    size_t blocks = old.size() / kBlock;
    while ((size_t{1} << bits_) < blocks * 2) ++bits_;
    slots_.assign(size_t{1} << bits_, 0);
    for (size_t k = 0; k < blocks; ++k) {
      uint32_t& slot = slots_[SlotOf(HashOf(old.data() + k * kBlock))];
      if (slot == 0) slot = static_cast<uint32_t>(k + 1);
    }
  }
  // The old offset of a block of hash `hash`, or SIZE_MAX.
  size_t Find(uint32_t hash) const {
    uint32_t slot = slots_[SlotOf(hash)];
    return slot == 0 ? SIZE_MAX : (slot - 1) * kBlock;
  }

 private:
  size_t SlotOf(uint32_t hash) const {
    return static_cast<size_t>((uint64_t{hash} * 0x9E3779B97F4A7C15u) >> (64 - bits_));
  }
  int bits_ = 1;
  std::vector<uint32_t> slots_;
};

// How many bytes agree from old[o] and new[n] on, at most `most`.
size_t Agreeing(const Bytes& old, size_t o, const Bytes& edited, size_t n, size_t most) {
  size_t length = 0;
  while (length < most && o + length < old.size() && n + length < edited.size() &&
         old[o + length] == edited[n + length])
    ++length;
  return length;
}

}  // namespace

Bytes EncodeDelta(const Bytes& before, const Bytes& after) {
  DeltaWriter writer;
  BlockIndex index(before);
  uint32_t topPower = 1;
  for (size_t i = 1; i < kBlock; ++i) topPower *= kMultiplier;
  size_t literal = 0;   // where the bytes no copy covers yet begin
  size_t expected = 0;  // the old offset the diagonal continues at, for position `literal`
  size_t i = 0;
  uint32_t hash = after.size() >= kBlock ? HashOf(after.data()) : 0;
  auto emit = [&](size_t newStart, size_t oldStart, size_t length) {
    for (size_t at = literal; at < newStart; at += kMaxOperation)
      writer.Add(after.data() + at, static_cast<uint32_t>(std::min(newStart - at, kMaxOperation)));
    for (size_t done = 0; done < length; done += kMaxOperation)
      writer.Copy(oldStart + done, static_cast<uint32_t>(std::min(length - done, kMaxOperation)));
    literal = i = newStart + length;
    expected = oldStart + length;
    if (i + kBlock <= after.size()) hash = HashOf(after.data() + i);
  };
  while (i < after.size()) {
    size_t diagonal = expected + (i - literal);
    size_t most = after.size() - i;
    // Near the end fewer bytes are left than kMinDiagonal: all of them agreeing is a match.
    if (diagonal < before.size() &&
        Agreeing(before, diagonal, after, i, kMinDiagonal) == std::min(kMinDiagonal, most)) {
      emit(i, diagonal, Agreeing(before, diagonal, after, i, most));
      continue;
    }
    if (i + kBlock <= after.size()) {
      size_t found = index.Find(hash);
      if (found != SIZE_MAX && Agreeing(before, found, after, i, kBlock) == kBlock) {
        size_t back = 0;
        while (i - back > literal && found - back > 0 &&
               before[found - back - 1] == after[i - back - 1])
          ++back;
        emit(i - back, found - back, back + Agreeing(before, found, after, i, most));
        continue;
      }
      if (i + kBlock < after.size())
        hash = (hash - after[i] * topPower) * kMultiplier + after[i + kBlock];
    }
    ++i;
  }
  emit(after.size(), 0, 0);
  return writer.Finish();
}
