#include "platform/overlay_file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr unsigned kShareFlags = CFile::kShareExclusive | CFile::kShareDenyNone;

class OverlayFile : public FileHandle {
 public:
  OverlayFile(std::shared_ptr<OverlayFileSystem::File> file, std::unique_ptr<FileHandle> base,
              std::wstring name, unsigned flags)
      : file_(std::move(file)),
        base_(std::move(base)),
        name_(std::move(name)),
        writable_(flags & CFile::kModeReadWrite) {}

  uint64_t Seek(int64_t offset, CFile::SeekPosition from) override {
    int64_t start = from == CFile::kBegin     ? 0
                    : from == CFile::kCurrent ? static_cast<int64_t>(position_)
                                              : static_cast<int64_t>(file_->length);
    if (offset < 0 && start + offset < 0)
      throw CFileException(name_, CFileException::kSeek, L"Invalid argument");
    position_ = static_cast<uint64_t>(start + offset);
    return position_;
  }

  uint32_t Read(void* buffer, uint32_t count) override {
    if (position_ >= file_->length) return 0;
    uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(count, file_->length - position_));
    uint8_t* out = static_cast<uint8_t*>(buffer);
    memset(out, 0, got);
    uint64_t baseEnd = file_->emptied ? 0 : file_->baseLength;
    if (base_ && position_ < baseEnd) {
      uint32_t fromBase = static_cast<uint32_t>(std::min<uint64_t>(got, baseEnd - position_));
      base_->Seek(static_cast<int64_t>(position_), CFile::kBegin);
      base_->Read(out, fromBase);  // a file cut short underneath reads as zeros
    }
    file_->Overlay(position_, out, got);
    position_ += got;
    return got;
  }

  void Write(const void* buffer, uint32_t count) override {
    if (!writable_)
      throw CFileException(name_, CFileException::kWrite, L"the file is open for reading only");
    file_->Put(position_, static_cast<const uint8_t*>(buffer), count);
    position_ += count;
  }

  uint64_t GetLength() override { return file_->length; }
  void Flush() override {}

 private:
  std::shared_ptr<OverlayFileSystem::File> file_;
  std::unique_ptr<FileHandle> base_;  // null when the file is emptied or exists only here
  std::wstring name_;
  bool writable_;
  uint64_t position_ = 0;
};

}  // namespace

void OverlayFileSystem::File::Put(uint64_t position, const uint8_t* bytes, uint32_t count) {
  if (count == 0) return;
  uint64_t end = position + count;
  // The written pieces this one overlaps or touches: [first, last).
  auto first = written.upper_bound(position);
  if (first != written.begin()) {
    auto before = std::prev(first);
    if (before->first + before->second.size() >= position) first = before;
  }
  auto last = first;
  while (last != written.end() && last->first <= end) ++last;
  uint64_t start = position;
  std::vector<uint8_t> merged;
  auto from = first;
  if (first != last) {
    start = std::min(start, first->first);
    end = std::max(end, std::prev(last)->first + std::prev(last)->second.size());
    // Appending to a piece reuses its buffer, so a payload written in pieces is not copied again.
    if (first->first == start) merged = std::move((from++)->second);
  }
  merged.resize(end - start);
  for (auto piece = from; piece != last; ++piece)
    std::copy(piece->second.begin(), piece->second.end(), merged.begin() + (piece->first - start));
  std::copy(bytes, bytes + count, merged.begin() + (position - start));
  written.erase(first, last);
  written.emplace(start, std::move(merged));
  length = std::max(length, position + count);
}

void OverlayFileSystem::File::Overlay(uint64_t position, uint8_t* out, uint32_t count) const {
  uint64_t end = position + count;
  auto piece = written.upper_bound(position);
  if (piece != written.begin()) --piece;
  for (; piece != written.end() && piece->first < end; ++piece) {
    uint64_t from = std::max(position, piece->first);
    uint64_t to = std::min(end, piece->first + piece->second.size());
    if (from < to)
      memcpy(out + (from - position), piece->second.data() + (from - piece->first), to - from);
  }
}

std::unique_ptr<FileHandle> OverlayFileSystem::Open(const std::wstring& path, unsigned flags,
                                                    CFileException* error) {
  auto fail = [&](const CFileException& reason) -> std::unique_ptr<FileHandle> {
    if (error) *error = reason;
    return nullptr;
  };
  std::shared_ptr<File> file = files_.count(path) ? files_[path] : nullptr;
  std::unique_ptr<FileHandle> base;
  if (flags & CFile::kModeCreate) {
    FileKind kind = base_.GetInfo(path).kind;
    if (!file && kind != FileKind::kMissing && kind != FileKind::kRegular)
      return fail(CFileException(FileNameOf(path), CFileException::kOpen, L"Is a directory"));
    // Emptied in place: handles already open see the empty file, as on a disk.
    if (!file) file = files_[path] = std::make_shared<File>();
    *file = File();
    file->emptied = true;
  } else if (!file || !file->emptied) {
    CFileException reason;
    base = base_.Open(path, CFile::kModeRead | (flags & kShareFlags), &reason);
    if (!base) return fail(reason);
    if (!file) {
      try {
        file = std::make_shared<File>();
        file->baseLength = file->length = base->GetLength();
      } catch (const CFileException& lengthError) {
        return fail(lengthError);
      }
      files_[path] = file;
    }
  }
  return std::make_unique<OverlayFile>(file, std::move(base), FileNameOf(path), flags);
}

FileInfo OverlayFileSystem::GetInfo(const std::wstring& path) {
  auto found = files_.find(path);
  if (found == files_.end()) return base_.GetInfo(path);
  FileInfo info;
  info.kind = FileKind::kRegular;
  info.size = found->second->length;
  return info;
}

std::vector<std::wstring> OverlayFileSystem::ChangedFiles() const {
  std::vector<std::wstring> paths;
  for (const auto& [path, file] : files_) {
    if (file->emptied || !file->written.empty()) paths.push_back(path);
  }
  return paths;
}

std::vector<ByteRange> OverlayFileSystem::WrittenRanges(const std::wstring& path) const {
  std::vector<ByteRange> ranges;
  auto found = files_.find(path);
  if (found == files_.end()) return ranges;
  for (const auto& [offset, bytes] : found->second->written)
    ranges.push_back({offset, bytes.size()});
  return ranges;
}

bool OverlayFileSystem::ReadBytes(const std::wstring& path, uint64_t offset, uint32_t length,
                                  std::vector<uint8_t>* bytes) {
  std::unique_ptr<FileHandle> file = Open(path, CFile::kModeRead | CFile::kShareDenyNone, nullptr);
  if (!file) return false;
  bytes->resize(length);
  file->Seek(static_cast<int64_t>(offset), CFile::kBegin);
  bytes->resize(file->Read(bytes->data(), length));
  return true;
}
