/*
 * Makes repeatable test contents from a seed: noisy bytes, word-like text, and motion containers
 * filled with that text.
 */
#include "authoring/sample_bytes.h"

#include "archive/motion_locator.h"
#include "platform/endian.h"

Bytes PatternBytes(uint32_t seed, uint32_t length) {
  Bytes bytes(length);
  uint32_t x = seed * 2654435761u + 0x9E3779B9u;
  // Each byte is the low 8 bits of a running xorshift state, so a shorter result is a prefix of a
  // longer one with the same seed.
  for (uint32_t i = 0; i < length; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    bytes[i] = static_cast<uint8_t>(x);
  }
  return bytes;
}

Bytes TextBytes(uint32_t seed, uint32_t length) {
  static const char kWords[] = "bone frame pose walk turn jump idle loop key curve ";
  Bytes bytes(length);
  // The i / 97 term skips one more letter every 97 bytes, so the 51-letter cycle shifts. The - 1
  // leaves out the terminating zero.
  for (uint32_t i = 0; i < length; ++i)
    bytes[i] = static_cast<uint8_t>(kWords[(i + seed * 7 + i / 97) % (sizeof kWords - 1)]);
  return bytes;
}

Bytes MakeMotionContainer(uint32_t partCount, uint32_t seed, uint32_t otherPartSize) {
  uint32_t headerBytes = MotionPartsStart(partCount);
  Bytes out(headerBytes, 0);
  WriteU32LE(out.data(), partCount);
  for (uint32_t p = 0; p < partCount; ++p) {
    uint32_t size = p == 0 ? kMotionPart0Bytes : p == 1 ? kMotionPart1Bytes : otherPartSize;
    WriteU32LE(out.data() + 4 + 4 * p, size);
    // Multiplying by 8 keeps the part seeds of neighbouring containers apart: seed 3 uses 24 to
    // 27, seed 4 starts at 32.
    Bytes part = TextBytes(seed * 8 + p, size);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}
