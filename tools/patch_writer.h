// Writing a patch executable: a stub (the patcher without patch data) followed by the patch block.
#ifndef LINKPATCH_TOOLS_PATCH_WRITER_H_
#define LINKPATCH_TOOLS_PATCH_WRITER_H_

#include <optional>
#include <string>
#include <vector>

#include "app/patch_block_writer.h"
#include "authoring/file_bytes.h"

// The patcher installed beside this tool: "linkpatch", else "linkpatch.exe", in the folder of
// the running executable. Empty when neither is there.
std::string DefaultStubPath();

// Reads the stub at `path`. Nothing, with `reason`, when it cannot be read or already ends in a
// patch block.
std::optional<Bytes> ReadStub(const std::string& path, std::string* reason);

// Writes `stub` and the block for `records` to `outPath`, executable. The file is written under a
// temporary name in the same folder and renamed at the end, so a failure leaves no output file.
// False with `reason` when the patch would not fit the block's 32-bit offsets (over 4 GiB). Write
// errors throw CFileException, after the temporary file is removed.
bool WritePatchExecutableFile(const Bytes& stub, LayoutType layoutType,
                              const std::vector<PayloadRecord>& records, const std::string& outPath,
                              std::string* reason);

#endif  // LINKPATCH_TOOLS_PATCH_WRITER_H_
