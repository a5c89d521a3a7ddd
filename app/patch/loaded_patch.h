// A patch as a run reads it: the patch block read out of its open patch file and checked, as
// every reader of a patch checks it, in this order:
//   1. the trailer and the record table (patch_data.h): a signature, a version this patcher knows,
//      a table and payloads that lie inside the file;
//   2. the check section, when there is one (check_section.h): its own hash and the table's;
//   3. the payloads: with kStage, copied once into a store of the patch's own and each compared
//      with its hash as it is copied (staged_payloads.h), so that whatever reads them later (the
//      run's writes, a judge of whether they are applied) reads verified bytes and never the
//      patch file again; with kVerify, only hashed, for a reader that shows the patch.
// A patch that fails a step is refused at that step, and nothing after it is read.
//
// The patcher loads its own patch so; the authors' tool loads a patch once for a whole command
// and hands the same loaded patch to every run it makes of it (RunSetup::loaded).
#ifndef LINKPATCH_APP_LOADED_PATCH_H_
#define LINKPATCH_APP_LOADED_PATCH_H_

#include <vector>

#include "app/patch/check_section.h"
#include "app/patch/patch_data.h"
#include "app/patch/staged_payloads.h"
#include "platform/file.h"

struct LoadedPatch {
  CFile opened;          // the patch file, when the loader's caller opened it here
  CFile* exe = nullptr;  // the patch file read (`opened` or the caller's own)
  PatchTrailer trailer;
  std::vector<PatchRecord> records;
  CheckSection section;
  StagedPayloads payloads;  // with kStage; their Hashes() are then every record's payload hash
};

enum class PatchPayloads { kVerify, kStage };

enum class PatchLoadStatus {
  kLoaded,
  kNoSignature,   // no patch block at the file's end
  kBadVersion,    // a block of another version (trailer.version says which)
  kInvalidBlock,  // the table or a payload lies outside the file, or a record's archive is
                  // above 3
  kNewerSection,  // a check section of a version this patcher does not read
  kDamaged,       // the section, the table or a payload differs from its hash, the section
                  // is malformed, or the file ended before a payload did
};

// Loads the patch block of `exe` (open, and left open) into `patch`, whose `exe` becomes `&exe`.
// Read and store errors throw CFileException.
PatchLoadStatus LoadPatch(CFile& exe, PatchPayloads payloads, LoadedPatch* patch);

#endif  // LINKPATCH_APP_LOADED_PATCH_H_
