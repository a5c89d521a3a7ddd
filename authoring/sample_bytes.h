// Synthetic entry contents: deterministic bytes from a seed, and motion containers.
#ifndef LINKPATCH_AUTHORING_SAMPLE_BYTES_H_
#define LINKPATCH_AUTHORING_SAMPLE_BYTES_H_

#include <cstdint>

#include "authoring/file_bytes.h"

// `length` bytes that depend on `seed` and do not compress well.
Bytes PatternBytes(uint32_t seed, uint32_t length);
// `length` bytes that depend on `seed` and compress well.
Bytes TextBytes(uint32_t seed, uint32_t length);
// A motion container of 3 or 4 parts (layout in archive/motion_locator.h): header, part 0
// (0x3C00), part 1 (0x4800), further parts of `otherPartSize` bytes, compressible contents from
// `seed`.
Bytes MakeMotionContainer(uint32_t partCount, uint32_t seed, uint32_t otherPartSize = 0x400);

#endif  // LINKPATCH_AUTHORING_SAMPLE_BYTES_H_
