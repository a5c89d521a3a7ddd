// Patch sizes for small edits: the patch block `linkpatch-tool diff` makes for an edit beside the
// deltas xdelta3 -9 and bsdiff make of the same edit, file by file.
#ifndef LINKPATCH_BENCH_PATCH_SIZES_H_
#define LINKPATCH_BENCH_PATCH_SIZES_H_

#include <string>

// Generates, for each edit, the original and the edited data folder in `dir` (made and emptied
// here), diffs them with the authors' tool at `toolPath` (stub `stubPath`) and, when `xdelta` is
// true, with xdelta3 -9 on every file that differs, and with bsdiff where it is installed; prints
// the table. Throws std::runtime_error when a program fails.
void PrintPatchSizes(const std::string& dir, const std::string& toolPath,
                     const std::string& stubPath, bool xdelta);

#endif  // LINKPATCH_BENCH_PATCH_SIZES_H_
