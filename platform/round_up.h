// Rounding up to a boundary: how every layout here aligns what follows (index records' copies on
// 2048 bytes, chunks on 128, a motion container's parts on 16).
#ifndef LINKPATCH_PLATFORM_ROUND_UP_H_
#define LINKPATCH_PLATFORM_ROUND_UP_H_

#include <cstdint>

// The smallest multiple of `boundary` (nonzero) at or above `value`.
constexpr uint64_t RoundUp(uint64_t value, uint64_t boundary) {
  return (value + boundary - 1) / boundary * boundary;
}

#endif  // LINKPATCH_PLATFORM_ROUND_UP_H_
