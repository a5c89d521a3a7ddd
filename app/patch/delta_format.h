// The payload of a delta record (kind 4): the operations that make an entry's new content out of
// its old content (decoded, when it is compressed) and bytes of the payload itself.
//
// The payload is operations back to back, to its end; nothing else. Each begins with a number:
//   header  unsigned LEB128 (7 bits a byte, lowest first, the top bit set on every byte but the
//           last; at most 5 bytes): length * 2 + type. The length is at least 1 and below 2^32.
//   type 0  copy: `length` bytes of the old content. A second number follows, the zigzag LEB128
//           (0, -1, 1, -2, ... as 0, 1, 2, 3, ...; at most 5 bytes) distance from the expected
//           offset to the copy's first byte. The expected offset starts at 0; a copy moves it to
//           its own end, an add moves it on by its length, so that a copy after a changed run of
//           the same length, the common case, costs one byte of offset.
//   type 1  add: the next `length` bytes of the payload.
// The lengths add up to the new content's size, which the record gives at +20. A delta is sound
// when every number ends inside the payload and fits, every length is at least 1, every copy lies
// inside the old content, every add inside the payload, and the lengths add up exactly to the new
// size; the patcher checks all of it before it writes anything. Every operation takes at least one
// byte of the payload and makes at least one byte, so walking a delta costs at most its length
// in steps, whatever sizes it declares.
#ifndef LINKPATCH_APP_PATCH_DELTA_FORMAT_H_
#define LINKPATCH_APP_PATCH_DELTA_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

enum class DeltaCheck {
  kSound,
  kBadNumber,  // a number runs past the payload's end, or past 5 bytes, or its value past 32 bits
  kEmptyOperation,  // an operation of length 0
  kCopyOutside,     // a copy reaches outside the old content
  kAddOutside,      // an add runs past the payload's end
  kSizeMismatch,    // the lengths do not add up to the new size (or pass it)
};

// One operation, as the walk reads it.
struct DeltaOperation {
  bool copy = false;
  uint64_t from = 0;  // a copy's offset in the old content, an add's in the payload
  uint32_t length = 0;
};

// Walks the delta's operations over old content of `oldSize` bytes towards new content of
// `newSize` bytes, calling `visit` (when given) for each sound one in order. kSound only when the
// whole delta is sound; `visit` may have seen the operations before the first fault.
DeltaCheck WalkDelta(const uint8_t* delta, size_t length, uint64_t oldSize, uint64_t newSize,
                     const std::function<void(const DeltaOperation&)>& visit = nullptr);

// Writes a delta's operations, in order, merging an add that follows an add.
class DeltaWriter {
 public:
  void Copy(uint64_t from, uint32_t length);
  void Add(const uint8_t* bytes, uint32_t length);
  // The payload, once every operation is in; the writer is empty again.
  std::vector<uint8_t> Finish();

 private:
  void FlushAdd();
  std::vector<uint8_t> out_;
  std::vector<uint8_t> pending_;  // the bytes of the add being gathered
  int64_t expected_ = 0;
};

#endif  // LINKPATCH_APP_PATCH_DELTA_FORMAT_H_
