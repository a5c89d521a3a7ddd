// The one judge of "is this patch applied here?": the patch's dry run on a data folder over an
// overlay (dry_run.h), which changes nothing, each record judged by the bytes at its target.
// verify reports it; undo refuses a folder where the patch is already applied.
//
// A patch whose check section holds each record's before and after hashes is judged by them, as
// the patcher's own plan judges it: applied when the target holds the after bytes, not applied
// when it holds the before bytes, changed when it holds neither. A patch without them is judged
// by its payloads: a record is applied when the bytes at its target are those the whole patch
// leaves there, and where several records of the patch write one target, the bytes before the
// first and the payload of the last decide for all of them. A record the patcher would refuse on
// the folder, or a folder it would refuse as a whole, means the folder is not the one the patch
// was made for.
#ifndef LINKPATCH_TOOLS_PATCH_PATCH_STATE_H_
#define LINKPATCH_TOOLS_PATCH_PATCH_STATE_H_

#include <string>
#include <vector>

#include "app/patch/patch_data.h"
#include "app/run/record_target.h"
class FileSystem;
struct DryRun;
struct PatchFile;

enum class RecordState { kApplied, kNotApplied, kChanged, kRefused };

struct PatchState {
  std::string refusal;  // the patcher's line when it would refuse the folder as a whole
  // The refusal is an I/O error or lack of memory that stopped the run: the folder could not be
  // judged, which is trouble, not an answer.
  bool failed = false;
  // One for each record with a payload, in table order, with its number in the table and the
  // entry in the folder's own numbering.
  struct Record {
    size_t index;
    uint32_t archive;
    uint32_t entry;
    RecordState state;
    RecordOutcome refusal = RecordOutcome::kWrite;  // for kRefused: the patcher's outcome
    // False for a record whose check section says it leaves its bytes as they were (its before
    // and after hashes are one): applied wherever it is not changed. A patch without the hashes
    // cannot tell, and says true.
    bool changes = true;
  };
  std::vector<Record> records;
};

// Judges `patch` by `run`, its dry run on the folder (RunDry). Reads nothing.
PatchState JudgePatch(const PatchFile& patch, const DryRun& run);

// Runs `patch` (loaded with PatchUse::kRun) on `dataDir` of `files` over a fresh overlay, and
// judges it. I/O errors throw CFileException.
PatchState JudgePatchOn(FileSystem& files, PatchFile& patch, const std::string& dataDir);

// True when the folder holds the bytes of some record of the patch that changes its target: the
// patch is applied here, at least in part.
bool AnyApplied(const PatchState& state);
// "applied", "not applied", "partly applied: ...", or "changed since the patch was made: ...".
std::string DescribePatchState(const PatchState& state);
// True when the folder holds every record of the patch.
bool IsApplied(const PatchState& state);
// The state in one word or a few, as --json names it: "applied", "not applied", "partly
// applied", "changed" or "not for this folder".
std::string PatchStateName(const PatchState& state);
// "applied", "not applied", "changed" or "refused".
std::string RecordStateName(RecordState state);

#endif  // LINKPATCH_TOOLS_PATCH_PATCH_STATE_H_
