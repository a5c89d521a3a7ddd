/*
 * Chooses and checks the stub that a patch starts with, then streams stub and payloads into a sink
 * while collecting the table rows and hashes for the block's tail. The length that CheckStub
 * records is the number of stub bytes WritePatchBody copies, and the first payload offset.
 * Refusals come back as a Result, but failed or short reads are thrown as CFileException, so a
 * caller has to deal with both. PatchFits belongs before WritePatchBody, which narrows offsets and
 * lengths to 32 bits.
 */
#include "tools/patch/patch_writer.h"

#include <algorithm>
#include <filesystem>

#include "platform/app.h"
#include "platform/file.h"
#include "platform/output_file.h"
#include "platform/utf8.h"
#include "tools/cli/tool_output.h"

namespace fs = std::filesystem;

std::string DefaultStubPath(FileSystem& files) {
  fs::path folder = fs::path(WideToUtf8(GetAppModulePath())).parent_path();
  // The order decides when both files are there: the name without a suffix wins.
  for (const char* name : {"linkpatch", "linkpatch.exe"}) {
    std::string path = (folder / name).string();
    if (files.GetInfo(Utf8ToWide(path)).kind == FileKind::kRegular) return path;
  }
  return "";
}

Result CheckStub(FileSystem& files, const std::string& path, StubSource* stub) {
  CFile file;
  CFileException error;
  if (!file.Open(files, Utf8ToWide(path).c_str(), CFile::kModeRead | CFile::kShareDenyNone, &error))
    return Result::Trouble(path, OpenFailure(error, "cannot open the stub: "));
  PatchTrailer trailer;
  std::vector<PatchRecord> records;
  // Only kNoSignature lets a stub through. Every other status gets the same message, whatever it
  // says about the block.
  if (ReadPatchBlock(file, &trailer, &records) != PatchBlockStatus::kNoSignature)
    return Result::Trouble(
        path, "the stub already carries a patch block; use the patcher without patch data");
  *stub = StubSource{path, file.GetLength()};
  return Result();
}

Result FindStub(FileSystem& files, const std::optional<std::string>& named, std::string* path) {
  *path = named ? *named : DefaultStubPath(files);
  // An empty name given by the caller ends here just like a failed search. A named path is not
  // looked up here; CheckStub's open reports one that cannot be opened.
  if (path->empty())
    return Result::Trouble("linkpatch", "no patcher beside this tool; name one with --stub");
  return Result();
}

Result ChooseStub(FileSystem& files, const std::optional<std::string>& named, StubSource* stub) {
  std::string path;
  Result found = FindStub(files, named, &path);
  return found.ok() ? CheckStub(files, path, stub) : found;
}

namespace {

// Inputs travel to the output in pieces of this size.
constexpr uint32_t kCopyPiece = 1u << 20;

}  // namespace

void CopyPieces(const std::function<uint32_t(uint8_t*, uint32_t)>& read, uint64_t length,
                const std::wstring& file, const wchar_t* reason, const PatchSink& sink) {
  // The buffer is never larger than the input. With 2.5 MiB, one 1 MiB buffer serves pieces of 1,
  // 1 and 0.5 MiB; with length 0 the loop does not run and the sink is not called.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(length, kCopyPiece)));
  for (uint64_t done = 0; done < length;) {
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(length - done, kCopyPiece));
    // Earlier pieces have already reached the sink when this throws, so the output so far is
    // incomplete and must not be kept.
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
  // With `whole` false a file that has grown still passes, and only its first `length` bytes are
  // sent. A file that has shrunk fails in both modes.
  if (actual < length || (whole && actual != length))
    throw CFileException(in.GetFileName(), CFileException::kRead,
                         L"it changed while the patch was written");
  CopyPieces([&in](uint8_t* bytes, uint32_t count) { return in.Read(bytes, count); }, length,
             in.GetFileName(), L"it changed while the patch was written", sink);
}

PayloadSource PayloadsOf(FileSystem& files, const std::vector<PatchPayload>& records) {
  // The returned function holds references, so `files` and `records` must outlive it, and
  // `records` must keep its order.
  return [&files, &records](size_t index, const PatchSink& put) {
    const PatchPayload& record = records[index];
    if (!record.path.empty())
      CopyFileTo(files, record.path, record.length, true, put);
    else if (!record.bytes.empty())
      put(record.bytes.data(), static_cast<uint32_t>(record.bytes.size()));
    return Result();
  };
}

Result PatchFits(const StubSource& stub, const std::vector<PatchPayload>& records,
                 const std::string& out) {
  // The sum is 64-bit, so payloads that together pass 4 GiB do not wrap round to a small total
  // before the test.
  uint64_t payloadBytes = 0;
  for (const PatchPayload& record : records) payloadBytes += record.length;
  if (PatchBlockFits(stub.length, payloadBytes)) return Result();
  return Result::Trouble(out, "the patch would be 4 GiB or more; its offsets are 32-bit");
}

Result WritePatchBody(FileSystem& files, const StubSource& stub,
                      const std::vector<PatchPayload>& records, const PayloadSource& source,
                      const PatchSink& sink, PatchBody* body) {
  if (stub.file) {
    // The file may have been read before and its position can be anywhere, while CopyPieces reads
    // from the current one.
    stub.file->Seek(0, CFile::kBegin);
    CopyPieces([&stub](uint8_t* bytes, uint32_t count) { return stub.file->Read(bytes, count); },
               stub.length, stub.file->GetFileName(), L"it changed while the patch was written",
               sink);
  } else {
    CopyFileTo(files, stub.path, stub.length, false, sink);
  }
  *body = PatchBody();
  // Payloads follow the stub without gaps. With a 1000-byte stub and payloads of 200 and 50 bytes,
  // the rows get offsets 1000 and 1200, and `end` finishes at 1250.
  body->end = stub.length;
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchPayload& record = records[i];
    // The row goes in before its payload is sent. If the source then stops, the table has one row
    // more than there are hashes, so `body` is usable only after an ok Result.
    body->table.push_back({record.archive, record.entry, record.kind,
                           static_cast<uint32_t>(body->end), static_cast<uint32_t>(record.length),
                           record.contentOffset});
    CContentHasher hasher;
    uint64_t sent = 0;
    Result had = source(i, [&](const uint8_t* bytes, uint32_t count) {
      sink(bytes, count);
      hasher.Update(bytes, count);
      sent += count;
    });
    if (!had.ok()) return had;
    // The next offset is computed from record.length, not from what was sent, so a difference
    // would shift every later payload away from its row.
    if (sent != record.length)
      throw CFileException(Utf8ToWide(record.path), CFileException::kRead,
                           L"it changed while the patch was written");
    body->payloadHashes.push_back(hasher.Finish());
    body->end += record.length;
  }
  return Result();
}

Result CreatePatchOutput(OutputFile* out, const std::string& outPath, const StubSource& stub,
                         const std::vector<PatchPayload>& records,
                         const std::vector<std::string>& inputs) {
  std::string reason;
  // Evaluation stops at the first call that fails, so `reason` holds the text of that call.
  if (!out->Create(outPath, &reason) || !out->Admits(stub.path, &reason))
    return Result::Trouble(outPath, reason);
  for (const std::string& input : inputs) {
    if (!out->Admits(input, &reason)) return Result::Trouble(outPath, reason);
  }
  for (const PatchPayload& record : records) {
    // A record without a path has its payload in memory, so there is no file that the output could
    // overwrite.
    if (!record.path.empty() && !out->Admits(record.path, &reason))
      return Result::Trouble(outPath, reason);
  }
  return Result();
}
