/*
 * Computes XXH3-128 hashes over one buffer or piece by piece. The streaming hasher builds xxhash's
 * state inside its own byte array, so the header needs no xxhash type. Both routes end in the same
 * canonical conversion, which makes their results comparable byte for byte.
 */
#include "app/patch/content_hash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <new>

namespace {

static_assert(sizeof(XXH3_state_t) <= 640, "CContentHasher::state_ is too small");
static_assert(alignof(XXH3_state_t) <= 64, "CContentHasher::state_ is not aligned enough");

XXH3_state_t* State(unsigned char* storage) {
  // The array was declared as bytes but holds a state object, so std::launder is needed for a
  // valid pointer to it.
  return std::launder(reinterpret_cast<XXH3_state_t*>(storage));
}

ContentHash Canonical(XXH128_hash_t hash) {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, hash);
  ContentHash out;
  for (uint32_t i = 0; i < kContentHashBytes; ++i) out[i] = canonical.digest[i];
  return out;
}

}  // namespace

CContentHasher::CContentHasher() {
  // XXH3_state_t is plain data; the reset sets every field the hash reads.
  XXH3_state_t* state = new (state_) XXH3_state_t;
  XXH3_INITSTATE(state);
  XXH3_128bits_reset(state);
}

void CContentHasher::Update(const void* data, size_t size) {
  XXH3_128bits_update(State(state_), data, size);
}

ContentHash CContentHasher::Finish() {
  return Canonical(XXH3_128bits_digest(State(state_)));
}

ContentHash HashBytes(const void* data, size_t size) {
  return Canonical(XXH3_128bits(data, size));
}

std::string HashHex(const ContentHash& hash) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : hash) {
    // The high half goes first: byte 0x0F gives "0f".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}
