// Opening a patch executable and reading its patch block, with the tool's refusals.
#ifndef LINKPATCH_TOOLS_PATCH_FILE_H_
#define LINKPATCH_TOOLS_PATCH_FILE_H_

#include <string>
#include <vector>

#include "app/patch_data.h"
#include "platform/file.h"

// Opens `path` read-only into `patch` and reads its block, checked as the patcher checks it.
// False, with the reason printed on standard error, when there is no usable block.
bool LoadPatchFile(const std::string& path, CFile* patch, PatchTrailer* trailer,
                   std::vector<PatchRecord>* records);

// Where the block begins: the first payload or the table, whichever comes first. Everything
// before it is the stub.
uint64_t PatchBlockStart(const PatchTrailer& trailer, const std::vector<PatchRecord>& records);

#endif  // LINKPATCH_TOOLS_PATCH_FILE_H_
