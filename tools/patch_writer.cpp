#include "tools/patch_writer.h"

#include <algorithm>
#include <filesystem>

#include "platform/app.h"
#include "platform/file.h"
#include "platform/utf8.h"
#include "tools/output_file.h"
#include "tools/tool_output.h"

namespace fs = std::filesystem;

std::string DefaultStubPath() {
  fs::path folder = fs::path(WideToUtf8(GetAppModulePath())).parent_path();
  for (const char* name : {"linkpatch", "linkpatch.exe"}) {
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
  if (ReadPatchBlock(stub, &trailer, &records) != PatchBlockStatus::kNoSignature) {
    *reason = "the stub already carries a patch block; use the patcher without patch data";
    return std::nullopt;
  }
  return StubSource{path, stub.GetLength()};
}

namespace {

// Inputs travel to the output in pieces of this size.
constexpr uint32_t kCopyPiece = 1u << 20;

// Copies the first `length` bytes of the file at `path` to `out`; when `whole`, the file must
// hold exactly that many. A file that changed since its length was taken is a read error.
void CopyFile(const std::string& path, uint64_t length, bool whole, OutputFile* out,
              std::vector<uint8_t>* buffer, CContentHasher* hasher = nullptr) {
  CFile in;
  CFileException error;
  if (!in.Open(Utf8ToWide(path).c_str(), CFile::kModeRead | CFile::kShareDenyNone, &error))
    throw error;
  uint64_t actual = in.GetLength();
  if (actual < length || (whole && actual != length))
    throw CFileException(in.GetFileName(), CFileException::kRead,
                         L"it changed while the patch was written");
  buffer->resize(kCopyPiece);
  for (uint64_t done = 0; done < length;) {
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(length - done, kCopyPiece));
    if (in.Read(buffer->data(), piece) != piece)
      throw CFileException(in.GetFileName(), CFileException::kRead,
                           L"it changed while the patch was written");
    out->Write(buffer->data(), piece);
    if (hasher) hasher->Update(buffer->data(), piece);
    done += piece;
  }
}

}  // namespace

Bytes ReadStubBytes(const StubSource& stub) {
  CFile in;
  CFileException error;
  if (!in.Open(Utf8ToWide(stub.path).c_str(), CFile::kModeRead | CFile::kShareDenyNone, &error))
    throw error;
  Bytes bytes(stub.length);
  if (in.Read(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size())
    throw CFileException(in.GetFileName(), CFileException::kRead,
                         L"it changed while the patch was written");
  return bytes;
}

std::vector<PayloadRecord> LoadPayloads(const std::vector<PatchPayload>& records) {
  std::vector<PayloadRecord> loaded;
  for (const PatchPayload& record : records)
    loaded.push_back({record.archive, record.entry, record.kind,
                      record.path.empty() ? record.bytes : ReadFileBytes(record.path)});
  return loaded;
}

bool WritePatchExecutableFile(const StubSource& stub, LayoutType layoutType,
                              const std::vector<PatchPayload>& records, const std::string& outPath,
                              const std::vector<std::string>& inputs, std::string* reason,
                              const std::vector<RecordStates>* states) {
  uint64_t payloadBytes = 0;
  for (const PatchPayload& record : records) payloadBytes += record.length;
  if (!PatchBlockFits(stub.length, payloadBytes)) {
    *reason = "the patch would be 4 GiB or more; its offsets are 32-bit";
    return false;
  }
  OutputFile out;
  if (!out.Create(outPath, reason) || !out.Admits(stub.path, reason)) return false;
  for (const std::string& input : inputs) {
    if (!out.Admits(input, reason)) return false;
  }
  for (const PatchPayload& record : records) {
    if (!record.path.empty() && !out.Admits(record.path, reason)) return false;
  }
  std::vector<uint8_t> buffer;
  CopyFile(stub.path, stub.length, false, &out, &buffer);
  std::vector<PatchRecord> table;
  std::vector<ContentHash> payloadHashes;
  uint64_t offset = stub.length;
  for (const PatchPayload& record : records) {
    table.push_back({record.archive, record.entry, record.kind, static_cast<uint32_t>(offset),
                     static_cast<uint32_t>(record.length)});
    CContentHasher hasher;
    if (!record.path.empty()) {
      CopyFile(record.path, record.length, true, &out, &buffer, &hasher);
    } else {
      out.Write(record.bytes.data(), static_cast<uint32_t>(record.bytes.size()));
      hasher.Update(record.bytes.data(), record.bytes.size());
    }
    payloadHashes.push_back(hasher.Finish());
    offset += record.length;
  }
  Bytes tail = CheckedTableAndTrailer(layoutType, offset, table, payloadHashes, states);
  out.Write(tail.data(), static_cast<uint32_t>(tail.size()));
  out.Commit(true);
  return true;
}
