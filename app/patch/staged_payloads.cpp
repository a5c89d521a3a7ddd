#include "app/patch/staged_payloads.h"

#include <algorithm>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/memory_file_system.h"

namespace {

constexpr uint32_t kPiece = 1u << 20;

void GrowTo(std::vector<uint8_t>* buffer, uint64_t length) {
  size_t want = static_cast<size_t>(std::min<uint64_t>(length, kPiece));
  if (buffer->size() < want) buffer->resize(want);
}

}  // namespace

StagedPayloads::StagedPayloads() = default;
StagedPayloads::~StagedPayloads() = default;

StageStatus StagedPayloads::Stage(CFile& exe, const std::vector<PatchRecord>& records,
                                  const std::vector<ContentHash>* expected) {
  store_ = OpenScratchFile(nullptr);
  if (!store_) {
    // A temporary folder that cannot be written costs memory instead: the payloads' bytes.
    auto memory = std::make_unique<MemoryFileSystem>();
    store_ = memory->Open(L"payloads", CFile::kModeReadWrite | CFile::kModeCreate, nullptr);
    memory_ = std::move(memory);
  }
  if (!store_) throw CFileException(L"payload store", CFileException::kOpen, L"cannot be made");
  storedAt_.assign(records.size(), 0);
  hashes_.assign(records.size(), ContentHash{});
  std::vector<uint8_t> buffer;
  uint64_t end = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchRecord& record = records[i];
    storedAt_[i] = end;
    CContentHasher hasher;
    exe.Seek(record.payloadOffset, CFile::kBegin);
    store_->Seek(static_cast<int64_t>(end), CFile::kBegin);
    GrowTo(&buffer, record.payloadLength);
    for (uint32_t done = 0; done < record.payloadLength;) {
      uint32_t piece = std::min(record.payloadLength - done, kPiece);
      if (exe.Read(buffer.data(), piece) != piece) return StageStatus::kEndsEarly;
      hasher.Update(buffer.data(), piece);
      store_->Write(buffer.data(), piece);
      done += piece;
    }
    end += record.payloadLength;
    hashes_[i] = hasher.Finish();
    if (expected && hashes_[i] != (*expected)[i]) return StageStatus::kMismatch;
  }
  return StageStatus::kStaged;
}

void StagedPayloads::CopyTo(size_t record, uint64_t length, CFile& to,
                            std::vector<uint8_t>* buffer) {
  store_->Seek(static_cast<int64_t>(storedAt_[record]), CFile::kBegin);
  GrowTo(buffer, length);
  for (uint64_t done = 0; done < length;) {
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(length - done, kPiece));
    if (store_->Read(buffer->data(), piece) != piece)
      throw CFileException(L"payload store", CFileException::kRead, L"ends early");
    to.Write(buffer->data(), piece);
    done += piece;
  }
}

std::vector<uint8_t> StagedPayloads::Read(size_t record, uint32_t length) {
  std::vector<uint8_t> bytes(length);
  store_->Seek(static_cast<int64_t>(storedAt_[record]), CFile::kBegin);
  if (store_->Read(bytes.data(), length) != length)
    throw CFileException(L"payload store", CFileException::kRead, L"ends early");
  return bytes;
}
