// A patch made in two steps, for a check section that needs the patch's own dry run: the patch is
// first written as a draft into an overlay (its bytes in the overlay's scratch file), where the
// patcher's run on a data folder tells each record's before and after bytes; the draft is then
// copied out to the user's file with those in its section.
//
// The payloads are read once, from wherever they come, while the draft is written; memory holds
// a piece of a payload at a time, never the patch, and the draft's dry runs keep their writes in
// the same scratch file.
#ifndef LINKPATCH_TOOLS_PATCH_DRAFT_PATCH_H_
#define LINKPATCH_TOOLS_PATCH_DRAFT_PATCH_H_

#include <memory>
#include <string>
#include <vector>

#include "app/patch/check_section.h"
#include "authoring/file_bytes.h"
#include "platform/overlay_file_system.h"
#include "tools/cli/result.h"
#include "tools/patch/dry_run.h"
#include "tools/patch/patch_writer.h"

class DraftPatch {
 public:
  // The draft lives in `overlay`, laid over `files`, beside whatever earlier runs left there; the
  // stub and the payload files are read from `files`.
  DraftPatch(FileSystem& files, OverlayFileSystem& overlay) : files_(files), overlay_(overlay) {}

  // Writes the draft of the patch that `stub`, `layoutType` and `records` make, its payloads from
  // `source`, at `path` in the overlay: the name the patch will have, so that a dry run's
  // messages are the real run's. Its check section, and the copy's, carry `about`. Stops when the
  // patch would not fit the block's 32-bit offsets, or when `source` does. Read errors throw
  // CFileException.
  Result Write(const std::string& path, const StubSource& stub, LayoutType layoutType,
               const std::vector<PatchPayload>& records, const PayloadSource& source,
               const PatchAbout& about = {});

  // The patcher's run of the draft on `dataDir`, over the overlay.
  DryRun Run(const std::string& dataDir);
  // Record `index`'s payload, read back from the draft.
  Bytes Payload(size_t index);
  size_t RecordCount() const { return body_.table.size(); }
  // The file system the draft's inputs are read from and its copy is written to.
  FileSystem& Files() const { return files_; }

  // Copies the draft to `outPath`, executable, through OutputFile (which refuses the stub, a
  // payload file or one of `inputs` as the output), with `states` in its check section. Stops,
  // naming `outPath`, when the output is refused. I/O errors throw CFileException.
  Result WriteOut(const std::string& outPath, const std::vector<std::string>& inputs,
                  const std::vector<RecordStates>& states);

 private:
  FileSystem& files_;
  OverlayFileSystem& overlay_;
  std::string path_;
  StubSource stub_;
  LayoutType layoutType_ = 1;
  PatchAbout about_;
  std::vector<PatchPayload> records_;  // without their bytes
  PatchBody body_;
};

#endif  // LINKPATCH_TOOLS_PATCH_DRAFT_PATCH_H_
