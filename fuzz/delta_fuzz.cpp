// The delta record's decoder. Input: the old content's length (16-bit little-endian, its bytes a
// pattern), the declared new size (32-bit little-endian), then the delta. The walk must refuse the
// delta or make exactly the declared size, with every copy inside the old content and every add
// inside the delta, in at most one step per byte of the delta; it allocates nothing, whatever
// size is declared (the sanitizers watch the bytes touched).
#include "app/patch/delta_format.h"
#include "fuzz/fuzz_support.h"
#include "platform/endian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  Bytes old = PatternBytes(data[0], static_cast<uint32_t>(data[0] | data[1] << 8));
  uint32_t newSize = ReadU32LE(data + 2);
  const uint8_t* delta = data + 6;
  size_t length = size - 6;
  uint64_t made = 0, steps = 0;
  DeltaCheck check = WalkDelta(delta, length, old.size(), newSize, [&](const DeltaOperation& op) {
    ++steps;
    FUZZ_CHECK(op.length > 0);
    if (op.copy) {
      FUZZ_CHECK(op.from + op.length <= old.size());
    } else {
      FUZZ_CHECK(op.from + op.length <= length);
    }
    made += op.length;
    FUZZ_CHECK(made <= newSize);
  });
  FUZZ_CHECK(steps <= length);
  if (check == DeltaCheck::kSound) FUZZ_CHECK(made == newSize);
  return 0;
}
