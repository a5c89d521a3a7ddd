/*
 * Writes a complete patch executable on the real file system: stub, payloads, then the table,
 * check section and trailer as one tail. WritePatchExecutableFile runs the steps in order: it
 * tests the size, creates the output, streams the body, appends the tail built from the body's
 * offsets and hashes, and commits. Refusals return false or nothing with a reason, while a failed
 * or short read throws CFileException. CheckStub comes earlier, and the length it takes is the one
 * later copied.
 */
#include "tools/patch_writer.h"

#include <algorithm>
#include <filesystem>

#include "platform/app.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "platform/utf8.h"
#include "tools/tool_output.h"

namespace fs = std::filesystem;

std::string DefaultStubPath() {
  fs::path folder = fs::path(WideToUtf8(GetAppModulePath())).parent_path();
  for (const char* name : {"linkpatch", "linkpatch.exe"}) {
    // The overload with an error code returns false on an error instead of throwing, so a folder
    // that cannot be examined simply counts as having no patcher.
    std::error_code ignored;
    if (fs::is_regular_file(folder / name, ignored)) return (folder / name).string();
  }
  return "";
}

std::optional<StubSource> CheckStub(const std::string& path, std::string* reason) {
  CFile stub;
  CFileException error;
  if (!stub.Open(Utf8ToWide(path).c_str(), CFile::kModeRead | CFile::kShareDenyNone, &error)) {
    *reason = OpenFailure(error, "cannot open the stub: ");
    return std::nullopt;
  }
  PatchTrailer trailer;
  std::vector<PatchRecord> records;
  // A stub passes only when no signature is found, because a new block is about to be appended to
  // it.
  if (ReadPatchBlock(stub, &trailer, &records) != PatchBlockStatus::kNoSignature) {
    *reason = "the stub already carries a patch block; use the patcher without patch data";
    return std::nullopt;
  }
  // No open file is handed on: `stub` closes on return, and WritePatchBody opens the path again.
  // CopyFileTo then compares the size with the length taken here.
  return StubSource{path, stub.GetLength()};
}

namespace {

// Inputs travel to the output in pieces of this size.
constexpr uint32_t kCopyPiece = 1u << 20;

}  // namespace

void CopyPieces(const std::function<uint32_t(uint8_t*, uint32_t)>& read, uint64_t length,
                const std::wstring& file, const wchar_t* reason, const PatchSink& sink) {
  // Memory stays at 1 MiB or less whatever the input's size; a 300-byte input gets a 300-byte
  // buffer and a single piece.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(length, kCopyPiece)));
  for (uint64_t done = 0; done < length;) {
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(length - done, kCopyPiece));
    // A short count is not retried. `length` was fixed beforehand, so fewer bytes mean that the
    // file no longer matches it.
    if (read(buffer.data(), piece) != piece)
      throw CFileException(file, CFileException::kRead, reason);
    sink(buffer.data(), piece);
    done += piece;
  }
}

void CopyFileTo(FileSystem& files, const std::string& path, uint64_t length, bool whole,
                const PatchSink& sink) {
  CFile in;
  CFileException error;
  if (!in.Open(files, Utf8ToWide(path).c_str(), CFile::kModeRead | CFile::kShareDenyNone, &error))
    throw error;
  uint64_t actual = in.GetLength();
  // Payload files must match exactly, since the whole file is the payload. The stub is copied with
  // `whole` false and may have bytes after its length.
  if (actual < length || (whole && actual != length))
    throw CFileException(in.GetFileName(), CFileException::kRead,
                         L"it changed while the patch was written");
  CopyPieces([&in](uint8_t* bytes, uint32_t count) { return in.Read(bytes, count); }, length,
             in.GetFileName(), L"it changed while the patch was written", sink);
}

PayloadSource PayloadsOf(const std::vector<PatchPayload>& records) {
  // Only a reference to `records` is captured, so the vector has to live as long as the returned
  // function.
  return [&records](size_t index, const PatchSink& put) {
    const PatchPayload& record = records[index];
    // A path takes precedence over `bytes`. With neither, nothing is sent, which fits only a
    // record of length 0, as WritePatchBody compares the count.
    if (!record.path.empty())
      CopyFileTo(RealFileSystem(), record.path, record.length, true, put);
    else if (!record.bytes.empty())
      put(record.bytes.data(), static_cast<uint32_t>(record.bytes.size()));
    return true;
  };
}

bool PatchFits(const StubSource& stub, const std::vector<PatchPayload>& records,
               std::string* reason) {
  // Added up in 64 bits, so the total is still right when it passes the 32-bit limit being tested.
  uint64_t payloadBytes = 0;
  for (const PatchPayload& record : records) payloadBytes += record.length;
  if (PatchBlockFits(stub.length, payloadBytes)) return true;
  *reason = "the patch would be 4 GiB or more; its offsets are 32-bit";
  return false;
}

std::optional<PatchBody> WritePatchBody(const StubSource& stub,
                                        const std::vector<PatchPayload>& records,
                                        const PayloadSource& source, const PatchSink& sink) {
  if (stub.file) {
    stub.file->Seek(0, CFile::kBegin);
    CopyPieces([&stub](uint8_t* bytes, uint32_t count) { return stub.file->Read(bytes, count); },
               stub.length, stub.file->GetFileName(), L"it changed while the patch was written",
               sink);
  } else {
    CopyFileTo(RealFileSystem(), stub.path, stub.length, false, sink);
  }
  PatchBody body;
  // `end` is the offset of the next payload. A 4096-byte stub with payloads of 10 and 20 bytes
  // gives offsets 4096 and 4106, and the table begins at 4126.
  body.end = stub.length;
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchPayload& record = records[i];
    body.table.push_back({record.archive, record.entry, record.kind,
                          static_cast<uint32_t>(body.end), static_cast<uint32_t>(record.length),
                          record.contentOffset});
    CContentHasher hasher;
    uint64_t sent = 0;
    // Each piece is hashed as it goes to the sink, so the hash covers the bytes actually written
    // and no second read is needed.
    bool had = source(i, [&](const uint8_t* bytes, uint32_t count) {
      sink(bytes, count);
      hasher.Update(bytes, count);
      sent += count;
    });
    if (!had) return std::nullopt;
    // Checked before the hash is kept: later offsets build on record.length, and a payload of
    // another size would put them all out of place.
    if (sent != record.length)
      throw CFileException(Utf8ToWide(record.path), CFileException::kRead,
                           L"it changed while the patch was written");
    body.payloadHashes.push_back(hasher.Finish());
    body.end += record.length;
  }
  return body;
}

bool CreatePatchOutput(OutputFile* out, const std::string& outPath, const StubSource& stub,
                       const std::vector<PatchPayload>& records,
                       const std::vector<std::string>& inputs, std::string* reason) {
  // The stub, the other inputs and the payload files are each put to Admits before the first byte
  // is written. The first refusal leaves its text in `reason`.
  if (!out->Create(outPath, reason) || !out->Admits(stub.path, reason)) return false;
  for (const std::string& input : inputs) {
    if (!out->Admits(input, reason)) return false;
  }
  for (const PatchPayload& record : records) {
    if (!record.path.empty() && !out->Admits(record.path, reason)) return false;
  }
  return true;
}

bool WritePatchExecutableFile(const StubSource& stub, LayoutType layoutType,
                              const std::vector<PatchPayload>& records, const std::string& outPath,
                              const std::vector<std::string>& inputs, std::string* reason,
                              const PatchAbout& about) {
  OutputFile out(RealFileSystem());
  // The size test comes first, so a patch that is too large is refused before any output is
  // created.
  if (!PatchFits(stub, records, reason) ||
      !CreatePatchOutput(&out, outPath, stub, records, inputs, reason))
    return false;
  PatchSink toOut = [&out](const uint8_t* bytes, uint32_t count) { out.Write(bytes, count); };
  // The body is present whenever this returns, because PayloadsOf reports trouble by throwing and
  // otherwise returns true. With a source that can return false, `body` would have to be tested
  // before use.
  std::optional<PatchBody> body = WritePatchBody(stub, records, PayloadsOf(records), toOut);
  // The tail can only be built now, as it needs the end offset and every payload's hash.
  Bytes tail = CheckedTableAndTrailer(layoutType, body->end, body->table, body->payloadHashes,
                                      nullptr, about);
  out.Write(tail.data(), static_cast<uint32_t>(tail.size()));
  // Commit follows the last Write, so a refusal or an exception on the way leaves the output
  // uncommitted.
  out.Commit(true);
  return true;
}
