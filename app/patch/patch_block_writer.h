// Writing the patch block (layout in patch_data.h, beside its reader): payloads in record order,
// then the record table, then the trailer, with offsets absolute from the start of the
// executable. The authors' tool and the tests write patches with it; the patcher only reads.
#ifndef LINKPATCH_APP_PATCH_BLOCK_WRITER_H_
#define LINKPATCH_APP_PATCH_BLOCK_WRITER_H_

#include <cstdint>
#include <vector>

#include "app/patch/patch_data.h"

// One record with its payload, as an author describes it: the entry number is stored as given.
struct PayloadRecord {
  uint32_t archive = 0;
  uint32_t entry = 0;
  uint32_t kind = kKindWholeEntry;
  std::vector<uint8_t> payload;
  uint32_t contentOffset = 0;  // kind 3 only
};

// True when every offset of a block with `payloadBytes` bytes of payloads, appended to a stub of
// `stubLength` bytes, fits the trailer's and the records' 32-bit fields.
bool PatchBlockFits(uint64_t stubLength, uint64_t payloadBytes);
// The payloads' total length.
uint64_t PayloadBytes(const std::vector<PayloadRecord>& records);

// The patch block for `records`, to be appended to a stub of `stubLength` bytes. Offsets are
// truncated to 32 bits when the block does not fit (tests build such blocks on purpose).
std::vector<uint8_t> BuildPatchBlock(uint64_t stubLength, LayoutType layoutType,
                                     const std::vector<PayloadRecord>& records);
// The record table for `table` followed by the trailer, the table lying at `tableOffset`: the end
// of a block whose payloads are written elsewhere (streamed, for large patches).
std::vector<uint8_t> PatchTableAndTrailer(LayoutType layoutType, uint64_t tableOffset,
                                          const std::vector<PatchRecord>& table);

#endif  // LINKPATCH_APP_PATCH_BLOCK_WRITER_H_
