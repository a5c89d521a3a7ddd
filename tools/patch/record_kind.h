// The manifest's and the listings' names of record kinds.
#ifndef LINKPATCH_TOOLS_PATCH_RECORD_KIND_H_
#define LINKPATCH_TOOLS_PATCH_RECORD_KIND_H_

#include <cstdint>
#include <string>

#include "app/patch/patch_data.h"  // RecordKindName

// The kind as a manifest line and show say it: RecordKindName, but "bytes@OFFSET" for bytes at an
// offset (in decimal).
std::string RecordKindText(uint32_t kind, uint32_t contentOffset);

#endif  // LINKPATCH_TOOLS_PATCH_RECORD_KIND_H_
