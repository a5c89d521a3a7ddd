// The patch a command works on, loaded once (app/loaded_patch.h): opened read-only through the
// command's file system, its block read and its check section and payloads verified as the
// patcher verifies them. Everything the command does with it afterwards (show it, run it, judge
// it, take its stub) reads this one loaded patch, never its path again.
#ifndef LINKPATCH_TOOLS_PATCH_PATCH_FILE_H_
#define LINKPATCH_TOOLS_PATCH_PATCH_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/patch/loaded_patch.h"
#include "tools/cli/result.h"

class FileSystem;

struct PatchFile {
  std::string path;  // as the command was given it
  LoadedPatch loaded;

  const PatchTrailer& trailer() const { return loaded.trailer; }
  const std::vector<PatchRecord>& records() const { return loaded.records; }
  const CheckSection& section() const { return loaded.section; }
};

// What a command does with the patch: reads what it says of itself, or runs it (its payloads
// staged for every run it makes, kStage).
enum class PatchUse { kRead, kRun };

// Loads the patch at `path` on `files` into `patch`. Stops, naming the file and why, when it cannot
// be opened, has no usable block, or its section finds it damaged. Read errors throw
// CFileException.
Result LoadPatchFile(FileSystem& files, const std::string& path, PatchUse use, PatchFile* patch);

// The patch's identity (patch_identity.h), as its receipts keep it: from the staged payloads'
// hashes of a patch loaded to run, else read from its open file in pieces. Read errors throw
// CFileException.
ContentHash IdentityOf(PatchFile& patch);

// How messages name `patch`: "NAME VERSION (PATH)" for a patch that has a name (patch_about.h),
// else its path as given.
std::string PatchLabel(const PatchFile& patch);

// Where the block begins: the first payload or the table, whichever comes first. Everything
// before it is the stub.
uint64_t PatchBlockStart(const PatchTrailer& trailer, const std::vector<PatchRecord>& records);

#endif  // LINKPATCH_TOOLS_PATCH_PATCH_FILE_H_
