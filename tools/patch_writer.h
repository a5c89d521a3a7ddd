// Writing a patch executable: a stub (the patcher without patch data) followed by the patch block
// (layout in app/patch_data.h). Stub and payloads are copied into the output a piece at a time,
// so memory does not grow with their sizes.
#ifndef LINKPATCH_TOOLS_PATCH_WRITER_H_
#define LINKPATCH_TOOLS_PATCH_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/check_section_writer.h"
#include "authoring/file_bytes.h"

// A record of the patch to write and where its payload comes from: `bytes`, or, when `path` is
// set, that whole file of `length` bytes, read only while the patch is written.
struct PatchPayload {
  uint32_t archive = 0;
  uint32_t entry = 0;
  uint32_t kind = kKindWholeEntry;
  std::string path;
  uint64_t length = 0;
  Bytes bytes;
};

// The stub: the first `length` bytes of the file at `path`.
struct StubSource {
  std::string path;
  uint64_t length = 0;
};

// The patcher installed beside this tool: "linkpatch", else "linkpatch.exe", in the folder of
// the running executable. Empty when neither is there.
std::string DefaultStubPath();

// The whole file at `path` as a stub. Nothing, with `reason`, when it cannot be opened or
// already ends in a patch block.
std::optional<StubSource> CheckStub(const std::string& path, std::string* reason);

// The first `stub.length` bytes of the stub, for a dry run of the patch in memory. A file that
// changed since CheckStub is a read error (CFileException).
Bytes ReadStubBytes(const StubSource& stub);
// `records` with every payload in memory (a payload file read whole), for a dry run.
std::vector<PayloadRecord> LoadPayloads(const std::vector<PatchPayload>& records);

// Writes the stub and the block for `records`, with its check section (the table's and the
// payloads' hashes and, when `states` is given, each record's before and after hashes) to
// `outPath`, executable, through OutputFile (so `outPath` may not be the stub, a payload or one
// of the other `inputs`, and a failure leaves no partial output). False with `reason` when the
// patch would not fit the block's 32-bit offsets (checked from the lengths before anything is
// read) or the output is refused. Errors reading an input or writing the output throw
// CFileException; an input shorter or longer than its length is a read error.
bool WritePatchExecutableFile(const StubSource& stub, LayoutType layoutType,
                              const std::vector<PatchPayload>& records, const std::string& outPath,
                              const std::vector<std::string>& inputs, std::string* reason,
                              const std::vector<RecordStates>* states = nullptr);

#endif  // LINKPATCH_TOOLS_PATCH_WRITER_H_
