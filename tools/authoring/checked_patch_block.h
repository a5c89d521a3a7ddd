// Writing a patch block with its check section (layout in app/check_section.h): payloads, record
// table, check section, trailer.
#ifndef LINKPATCH_TOOLS_AUTHORING_CHECKED_PATCH_BLOCK_H_
#define LINKPATCH_TOOLS_AUTHORING_CHECKED_PATCH_BLOCK_H_

#include <vector>

#include "app/check_section.h"
#include "tools/authoring/patch_block.h"

// BuildPatchBlock's block with the section inserted before the trailer: the table's and the
// payloads' hashes and, when `states` is given (one per record), the before and after hashes.
Bytes BuildCheckedPatchBlock(uint64_t stubLength, LayoutType layoutType,
                             const std::vector<PayloadRecord>& records,
                             const std::vector<RecordStates>* states = nullptr);

#endif  // LINKPATCH_TOOLS_AUTHORING_CHECKED_PATCH_BLOCK_H_
