// The hash that the check section keeps of the patch's own bytes and of an archive's bytes:
// XXH3-128, written as its 16-byte canonical (big-endian) form, the form xxhash's own tools print.
//
// xxhash is compiled into content_hash.cpp alone (header-only inline mode), so no program links
// a library for it.
#ifndef LINKPATCH_APP_CONTENT_HASH_H_
#define LINKPATCH_APP_CONTENT_HASH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kContentHashBytes = 16;

using ContentHash = std::array<uint8_t, kContentHashBytes>;

// A hash fed piece by piece: the same result as HashBytes over the pieces laid end to end.
class CContentHasher {
 public:
  CContentHasher();
  void Update(const void* data, size_t size);
  ContentHash Finish();

 private:
  // Room for xxhash's state, which wants 64-byte alignment (checked in the source).
  alignas(64) unsigned char state_[640];
};

ContentHash HashBytes(const void* data, size_t size);

// The 32 lower-case hex digits, as xxhash's own tools print the hash.
std::string HashHex(const ContentHash& hash);

#endif  // LINKPATCH_APP_CONTENT_HASH_H_
