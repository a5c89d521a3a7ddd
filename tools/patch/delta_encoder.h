// The delta (app/patch/delta_format.h) that makes one content out of another: the payload of a
// delta record.
//
// The matcher indexes the old content by a hash of each of its 16-byte blocks at offsets that are
// multiples of 16, then walks the new content once with a rolling hash of the 16 bytes at each
// position. At each position it first tries the old bytes where the last copy would go on (after a
// change of the same length, the usual case), then a block whose hash is the window's; a match is
// grown forwards and backwards as far as the bytes agree and becomes a copy, and the bytes no copy
// covers become adds. Memory: the two contents, a table of half a 32-bit slot per old byte's block
// (an eighth of the old size) and the delta itself.
#ifndef LINKPATCH_TOOLS_PATCH_DELTA_ENCODER_H_
#define LINKPATCH_TOOLS_PATCH_DELTA_ENCODER_H_

#include "authoring/file_bytes.h"

// The delta that turns `before` into `after`, both decoded contents.
Bytes EncodeDelta(const Bytes& before, const Bytes& after);

#endif  // LINKPATCH_TOOLS_PATCH_DELTA_ENCODER_H_
