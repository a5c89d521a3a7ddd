// Writing a patch executable: a stub (the patcher without patch data) followed by the patch block
// (layout in app/patch/patch_data.h). Stub and payloads are copied into the output a piece at a
// time, so memory does not grow with their sizes. The body (stub and payloads) is written apart
// from the table, section and trailer, so that a draft can be written first and copied out later
// with another section (draft_patch.h).
#ifndef LINKPATCH_TOOLS_PATCH_PATCH_WRITER_H_
#define LINKPATCH_TOOLS_PATCH_PATCH_WRITER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/patch/check_section_writer.h"
#include "authoring/file_bytes.h"
#include "platform/file_system.h"
#include "tools/cli/result.h"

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
  uint32_t contentOffset = 0;  // kind 3 only; a delta's new size
  // A delta made of two files: the hash of the old content it was made from, which the entry must
  // hold for the delta to make the new one.
  std::optional<ContentHash> deltaSource;
};

// The stub: the first `length` bytes of the file at `path`, read through `file` when it is given
// (the patch a command loaded and verified: a file put in its place meanwhile is never read).
struct StubSource {
  std::string path;
  uint64_t length = 0;
  CFile* file = nullptr;
};

// The patcher installed beside this tool: "linkpatch", else "linkpatch.exe", in the folder of
// the running executable, on `files`. Empty when neither is there.
std::string DefaultStubPath(FileSystem& files);

// The whole file at `path` on `files` as the stub, into `stub`. Stops, naming the file, when it
// cannot be opened or already ends in a patch block.
Result CheckStub(FileSystem& files, const std::string& path, StubSource* stub);
// The path of the stub a command names with --stub, else of the patcher beside this tool
// (DefaultStubPath). Stops when there is none.
Result FindStub(FileSystem& files, const std::optional<std::string>& named, std::string* path);
// The stub FindStub finds, checked (CheckStub).
Result ChooseStub(FileSystem& files, const std::optional<std::string>& named, StubSource* stub);

// Receives a patch's bytes, in order.
using PatchSink = std::function<void(const uint8_t* bytes, uint32_t count)>;
// Sends the payload of record `index` to `put`, a piece at a time: exactly the record's length in
// bytes. Stops, saying why, when the payload can no longer be had as it was. Read errors, and an
// input shorter or longer than its length, throw CFileException.
using PayloadSource = std::function<Result(size_t index, const PatchSink& put)>;

// The payloads of `records` themselves: each one's file on `files`, a piece at a time, or its
// bytes.
PayloadSource PayloadsOf(FileSystem& files, const std::vector<PatchPayload>& records);

// Stops, naming the output `out`, when the patch would not fit the block's 32-bit offsets, from
// the lengths.
Result PatchFits(const StubSource& stub, const std::vector<PatchPayload>& records,
                 const std::string& out);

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

// Sends the stub (read from `files` unless it comes through its own file) and then every
// record's payload from `source` to `sink`, hashing each payload as it passes, into `body`. Stops
// when `source` does.
Result WritePatchBody(FileSystem& files, const StubSource& stub,
                      const std::vector<PatchPayload>& records, const PayloadSource& source,
                      const PatchSink& sink, PatchBody* body);

// Creates `out` for the patch at `outPath` through OutputFile, which refuses the stub, a
// payload file or one of the other `inputs` as the output. Stops, naming `outPath`, when refused.
Result CreatePatchOutput(OutputFile* out, const std::string& outPath, const StubSource& stub,
                         const std::vector<PatchPayload>& records,
                         const std::vector<std::string>& inputs);

#endif  // LINKPATCH_TOOLS_PATCH_PATCH_WRITER_H_
