// Opening a patch executable and reading its patch block, with the tool's refusals.
#ifndef LINKPATCH_TOOLS_PATCH_PATCH_FILE_H_
#define LINKPATCH_TOOLS_PATCH_PATCH_FILE_H_

#include <string>
#include <vector>

#include "app/check_section.h"
#include "app/patch_data.h"
#include "platform/file.h"

// Opens `path` read-only into `patch` and reads its block and its check section, checked as the
// patcher checks them. False, with the reason printed on standard error, when there is no usable
// block or the section finds it damaged.
bool LoadPatchFile(const std::string& path, CFile* patch, PatchTrailer* trailer,
                   std::vector<PatchRecord>* records, CheckSection* section = nullptr);

// How messages name the patch at `path` whose section is `section`: "NAME VERSION (PATH)" for a
// patch that has a name (patch_about.h), else its path as given.
std::string PatchLabel(const std::string& path, const CheckSection& section);

// Where the block begins: the first payload or the table, whichever comes first. Everything
// before it is the stub.
uint64_t PatchBlockStart(const PatchTrailer& trailer, const std::vector<PatchRecord>& records);

#endif  // LINKPATCH_TOOLS_PATCH_PATCH_FILE_H_
