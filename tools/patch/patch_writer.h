// Writing a patch executable: a stub (the patcher without patch data) followed by the patch block
// (layout in app/patch_data.h). Stub and payloads are copied into the output a piece at a time,
// so memory does not grow with their sizes. The body (stub and payloads) is written apart from
// the table, section and trailer, so that a draft can be written first and copied out later with
// another section (draft_patch.h).
#ifndef LINKPATCH_TOOLS_PATCH_PATCH_WRITER_H_
#define LINKPATCH_TOOLS_PATCH_PATCH_WRITER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/check_section_writer.h"
#include "authoring/file_bytes.h"
#include "platform/file_system.h"

class OutputFile;

// A record of the patch to write and where its payload comes from: `bytes`, or, when `path` is
// set, that whole file of `length` bytes, read only while the patch is written.
struct PatchPayload {
  uint32_t archive = 0;
  uint32_t entry = 0;
  uint32_t kind = kKindWholeEntry;
  std::string path;
  uint64_t length = 0;
  Bytes bytes;
  uint32_t contentOffset = 0;  // kind 3 only
};

// The stub: the first `length` bytes of the file at `path`, read through `file` when it is given
// (the patch a command loaded and verified: a file put in its place meanwhile is never read).
struct StubSource {
  std::string path;
  uint64_t length = 0;
  CFile* file = nullptr;
};

// The patcher installed beside this tool: "linkpatch", else "linkpatch.exe", in the folder of
// the running executable. Empty when neither is there.
std::string DefaultStubPath();

// The whole file at `path` as a stub. Nothing, with `reason`, when it cannot be opened or
// already ends in a patch block.
std::optional<StubSource> CheckStub(const std::string& path, std::string* reason);

// Receives a patch's bytes, in order.
using PatchSink = std::function<void(const uint8_t* bytes, uint32_t count)>;
// Sends the payload of record `index` to `put`, a piece at a time: exactly the record's length in
// bytes. False when the payload can no longer be had as it was (the caller says why). Read errors,
// and an input shorter or longer than its length, throw CFileException.
using PayloadSource = std::function<bool(size_t index, const PatchSink& put)>;

// The payloads of `records` themselves: each one's file, a piece at a time, or its bytes.
PayloadSource PayloadsOf(const std::vector<PatchPayload>& records);

// False with `reason` when the patch would not fit the block's 32-bit offsets, from the lengths.
bool PatchFits(const StubSource& stub, const std::vector<PatchPayload>& records,
               std::string* reason);

// Sends `length` bytes from `read` (a file's Read at the place to start) to `sink`, in pieces. A
// read that comes up short is a read error of `file`, with `reason`.
void CopyPieces(const std::function<uint32_t(uint8_t*, uint32_t)>& read, uint64_t length,
                const std::wstring& file, const wchar_t* reason, const PatchSink& sink);

// Sends the first `length` bytes of the file at `path` on `files` to `sink`, in pieces; when
// `whole`, the file must hold exactly that many. A file that changed since its length was taken
// is a read error (CFileException).
void CopyFileTo(FileSystem& files, const std::string& path, uint64_t length, bool whole,
                const PatchSink& sink);

// What the block's table and check section say of the payloads a body holds.
struct PatchBody {
  std::vector<PatchRecord> table;
  std::vector<ContentHash> payloadHashes;
  uint64_t end = 0;  // where the payloads end and the table begins
};

// Sends the stub and then every record's payload from `source` to `sink`, hashing each payload as
// it passes. Nothing when `source` failed.
std::optional<PatchBody> WritePatchBody(const StubSource& stub,
                                        const std::vector<PatchPayload>& records,
                                        const PayloadSource& source, const PatchSink& sink);

// Creates `out` for the patch at `outPath` through OutputFile, which refuses the stub, a
// payload file or one of the other `inputs` as the output. False with `reason` when refused.
bool CreatePatchOutput(OutputFile* out, const std::string& outPath, const StubSource& stub,
                       const std::vector<PatchPayload>& records,
                       const std::vector<std::string>& inputs, std::string* reason);

// Writes the stub and the block for `records`, with its check section (the table's and the
// payloads' hashes, and `about` when it is not empty), to `outPath`, executable, through OutputFile
// (so a failure leaves no partial output). False with `reason` when the patch would not fit the
// block's 32-bit offsets (checked before anything is read) or the output is refused. Errors reading
// an input or writing the output throw CFileException.
bool WritePatchExecutableFile(const StubSource& stub, LayoutType layoutType,
                              const std::vector<PatchPayload>& records, const std::string& outPath,
                              const std::vector<std::string>& inputs, std::string* reason,
                              const PatchAbout& about = {});

#endif  // LINKPATCH_TOOLS_PATCH_PATCH_WRITER_H_
