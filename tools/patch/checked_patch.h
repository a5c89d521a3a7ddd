// Writing a patch executable with its check section: the one way make, diff and undo write one.
//
// Every patch the tool writes has a check section holding the hashes of its table and of each
// payload, so that the patcher refuses a damaged download. A patch made against a data folder
// (make --against, diff, undo) also holds each record's before and after hashes, which only the
// patch's own run on the folder can tell; it is written in three steps:
//   draft      the patch without them, written into an overlay of the folder (draft_patch.h);
//   states     the patcher's run of the draft on the folder, over the overlay: each record's
//              hashes are those the run saw; a folder the patcher would refuse as a whole stops
//              the writing, and so, for a patch made by its author, does every record it would
//              refuse there (RefusedRecords);
//   write-out  the draft copied to the output, with those hashes in its section.
// Either way the output is replaced only once the whole patch is written (OutputFile).
#ifndef LINKPATCH_TOOLS_PATCH_CHECKED_PATCH_H_
#define LINKPATCH_TOOLS_PATCH_CHECKED_PATCH_H_

#include <string>
#include <vector>

#include "app/patch/patch_about.h"
#include "tools/cli/result.h"
#include "tools/patch/patch_writer.h"

class DraftPatch;
class FileSystem;

// A patch to write and where it goes.
struct PatchToWrite {
  std::string out;  // the output, as the user named it
  StubSource stub;
  LayoutType layout = 1;
  std::vector<PatchPayload> records;
  PatchAbout about;
  // The files the output may not be (besides the stub and the payload files): the manifest, the
  // folders' files.
  std::vector<std::string> inputs;
  // Where each record came from ("patch.txt:3", "LINKDATA1 entry 10"), to name it when it is
  // refused.
  std::vector<std::string> places;
};

// Writes `patch` without before and after hashes, its payloads as `patch.records` give them (each
// one's file on `files`, or its bytes). Stops when the patch would not fit the block's 32-bit
// offsets (told before anything is read) or the output is refused. I/O errors throw
// CFileException.
Result WritePatch(FileSystem& files, const PatchToWrite& patch);

// What the states step makes of a record the patcher would refuse on the folder.
enum class RefusedRecords {
  // The patch is not written, and each such record is named with the reason: a patch its author
  // makes against a folder (make --against, diff) holds only records the patcher carries out.
  kStop,
  // The record is kept, with what the run saw: an undo holds every byte its patch overwrites,
  // on the folder the patch leaves.
  kKeep,
};

// Writes `patch` made against the data folder `dataDir`: its draft, with its payloads from
// `payloads`, in `draft`'s overlay (where an earlier run may have left the folder changed), its
// run there, then the write-out. Stops when the patch does not fit, `payloads` stops, the patcher
// would refuse the folder (or, with kStop, a record on it: each one named), or the output is
// refused. The draft stays, for its payloads to be read back. I/O errors throw CFileException.
Result WritePatchAgainst(DraftPatch& draft, const std::string& dataDir, const PatchToWrite& patch,
                         const PayloadSource& payloads, RefusedRecords refused);

#endif  // LINKPATCH_TOOLS_PATCH_CHECKED_PATCH_H_
