#include "app/patch/staged_payloads.h"

#include <algorithm>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/memory_file_system.h"

namespace {

constexpr uint32_t kPiece = 1u << 20;
// Payload bytes kept in memory; the rest go to the store.
constexpr uint64_t kKeptBytes = 256u << 10;
// Bytes for the store gathered before one write of them.
constexpr size_t kStoreBatch = 64u << 10;
// storedAt_ at or past this: a place in the store (less it), else in kept_.
constexpr uint64_t kInStore = uint64_t{1} << 63;

void GrowTo(std::vector<uint8_t>* buffer, uint64_t length) {
  size_t want = static_cast<size_t>(std::min<uint64_t>(length, kPiece));
  if (buffer->size() < want) buffer->resize(want);
}

// A piece of the patch file read at once, which holds the neighbouring payloads too.
class Window {
 public:
  explicit Window(CFile& exe) : exe_(exe) {}
  // The bytes at `offset` that the window holds (read now when it does not), at most `count`;
  // none at the end of the file.
  uint32_t At(uint64_t offset, uint32_t count, const uint8_t** bytes) {
    if (offset < at_ || offset >= at_ + length_) {
      if (bytes_.empty()) bytes_.resize(kPiece);
      at_ = offset;
      length_ = exe_.ReadAt(offset, bytes_.data(), kPiece);
      if (length_ == 0) return 0;
    }
    *bytes = bytes_.data() + (offset - at_);
    return static_cast<uint32_t>(std::min<uint64_t>(count, at_ + length_ - offset));
  }

 private:
  CFile& exe_;
  std::vector<uint8_t> bytes_;
  uint64_t at_ = 0;
  uint32_t length_ = 0;
};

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
  kept_.clear();
  waiting_.clear();
  storeEnd_ = 0;
  // The payloads kept in memory, in one allocation of their size.
  uint64_t kept = 0;
  for (const PatchRecord& record : records) {
    if (kept + record.payloadLength <= kKeptBytes) kept += record.payloadLength;
  }
  kept_.reserve(static_cast<size_t>(kept));
  Window window(exe);
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchRecord& record = records[i];
    bool inMemory = kept_.size() + record.payloadLength <= kKeptBytes;
    storedAt_[i] = inMemory ? kept_.size() : kInStore + storeEnd_ + waiting_.size();
    CContentHasher hasher;
    for (uint32_t done = 0; done < record.payloadLength;) {
      const uint8_t* bytes = nullptr;
      uint32_t piece =
          window.At(uint64_t{record.payloadOffset} + done, record.payloadLength - done, &bytes);
      if (piece == 0) return StageStatus::kEndsEarly;
      hasher.Update(bytes, piece);
      Keep(bytes, piece, inMemory);
      done += piece;
    }
    hashes_[i] = hasher.Finish();
    if (expected && hashes_[i] != (*expected)[i]) return StageStatus::kMismatch;
  }
  Drain();
  return StageStatus::kStaged;
}

void StagedPayloads::Keep(const uint8_t* bytes, uint32_t count, bool inMemory) {
  if (inMemory) {
    kept_.insert(kept_.end(), bytes, bytes + count);
    return;
  }
  if (waiting_.size() + count > kStoreBatch) Drain();
  if (count >= kStoreBatch) {
    store_->WriteAt(storeEnd_, bytes, count);
    storeEnd_ += count;
    return;
  }
  waiting_.insert(waiting_.end(), bytes, bytes + count);
}

void StagedPayloads::Drain() {
  if (waiting_.empty()) return;
  store_->WriteAt(storeEnd_, waiting_.data(), static_cast<uint32_t>(waiting_.size()));
  storeEnd_ += waiting_.size();
  waiting_.clear();
}

void StagedPayloads::CopyTo(size_t record, uint64_t length, CFile& to,
                            std::vector<uint8_t>* buffer) {
  uint64_t at = storedAt_[record];
  if (at < kInStore) {
    to.Write(kept_.data() + at, static_cast<uint32_t>(length));
    return;
  }
  at -= kInStore;
  GrowTo(buffer, length);
  for (uint64_t done = 0; done < length;) {
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(length - done, kPiece));
    if (store_->ReadAt(at + done, buffer->data(), piece) != piece)
      throw CFileException(L"payload store", CFileException::kRead, L"ends early");
    to.Write(buffer->data(), piece);
    done += piece;
  }
}

std::vector<uint8_t> StagedPayloads::Read(size_t record, uint32_t length) {
  uint64_t at = storedAt_[record];
  if (at < kInStore) return std::vector<uint8_t>(kept_.begin() + at, kept_.begin() + at + length);
  std::vector<uint8_t> bytes(length);
  if (store_->ReadAt(at - kInStore, bytes.data(), length) != length)
    throw CFileException(L"payload store", CFileException::kRead, L"ends early");
  return bytes;
}
