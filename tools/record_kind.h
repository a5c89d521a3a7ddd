// The manifest's and the listings' names of record kinds.
#ifndef LINKPATCH_TOOLS_RECORD_KIND_H_
#define LINKPATCH_TOOLS_RECORD_KIND_H_

#include <cstdint>
#include <string>

// "entry", "motion", or "kind N" for a kind the patcher does not support.
std::string RecordKindName(uint32_t kind);

#endif  // LINKPATCH_TOOLS_RECORD_KIND_H_
