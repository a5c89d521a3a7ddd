// Little-endian fields: every multi-byte field of every file format goes through these.
#ifndef LINKPATCH_PLATFORM_ENDIAN_H_
#define LINKPATCH_PLATFORM_ENDIAN_H_

#include <cstdint>

// Built byte by byte, so `p` needs no alignment and the host's byte order does not matter: 78 56
// 34 12 reads as 0x12345678. Each byte is widened before its shift, because a promoted int could
// overflow at << 24.
inline uint32_t ReadU32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t ReadU64LE(const uint8_t* p) {
  return static_cast<uint64_t>(ReadU32LE(p)) | static_cast<uint64_t>(ReadU32LE(p + 4)) << 32;
}

inline void WriteU32LE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Low half first, matching ReadU64LE; eight bytes must be writable at `p`.
inline void WriteU64LE(uint8_t* p, uint64_t v) {
  WriteU32LE(p, static_cast<uint32_t>(v));
  WriteU32LE(p + 4, static_cast<uint32_t>(v >> 32));
}

#endif  // LINKPATCH_PLATFORM_ENDIAN_H_
