#include "platform/overlay_file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The sharing to open a file underneath with for `flags`: nothing is written there, so an open
// that asks for no sharing only needs to keep writers out, and lets other readers in.
unsigned BaseSharing(unsigned flags) {
  if (flags & (CFile::kShareExclusive | CFile::kShareDenyWrite)) return CFile::kShareDenyWrite;
  return flags & CFile::kShareDenyNone;
}

class OverlayFile : public FileHandle {
 public:
  OverlayFile(std::shared_ptr<OverlayFileSystem::Store> store,
              std::shared_ptr<OverlayFileSystem::File> file, std::unique_ptr<FileHandle> base,
              std::wstring name, unsigned flags)
      : store_(std::move(store)),
        file_(std::move(file)),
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
    uint32_t got = ReadAt(position_, buffer, count);
    position_ += got;
    return got;
  }

  void Write(const void* buffer, uint32_t count) override {
    WriteAt(position_, buffer, count);
    position_ += count;
  }

  // The bytes underneath are read only where no written piece covers them all (one read then,
  // overlaid after), and nothing is zero-filled that is read or overlaid.
  uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
    if (offset >= file_->length) return 0;
    uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(count, file_->length - offset));
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t baseEnd = file_->emptied ? 0 : file_->baseLength;
    uint32_t fromBase = 0;
    if (base_ && offset < baseEnd) {
      uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(got, baseEnd - offset));
      if (file_->Covers(offset, want))
        fromBase = want;
      else  // a file cut short underneath reads as zeros past its end
        fromBase = base_->ReadAt(offset, out, want);
    }
    file_->Overlay(*store_, offset, out, got, fromBase);
    return got;
  }

  void WriteAt(uint64_t offset, const void* buffer, uint32_t count) override {
    if (!writable_)
      throw CFileException(name_, CFileException::kWrite, L"the file is open for reading only");
    file_->Put(*store_, offset, static_cast<const uint8_t*>(buffer), count);
  }

  uint64_t GetLength() override { return file_->length; }
  void SetLength(uint64_t length) override {
    if (!writable_)
      throw CFileException(name_, CFileException::kSetLength, L"the file is open for reading only");
    file_->SetLength(length);
  }
  void Flush() override {}
  // The names of the file underneath; one for a file that exists only here or was emptied here.
  uint32_t GetLinkCount() override { return base_ ? base_->GetLinkCount() : 1; }

 private:
  std::shared_ptr<OverlayFileSystem::Store> store_;
  std::shared_ptr<OverlayFileSystem::File> file_;
  std::unique_ptr<FileHandle> base_;  // null when the file is emptied or exists only here
  std::wstring name_;
  bool writable_;
  uint64_t position_ = 0;
};

}  // namespace

// The written bytes, one after another in the order they were written: in the scratch file while
// it takes them, then in memory. A scratch file that cannot grow (its disk or folder full, a file
// size limit) must not fail a run that writes nothing anywhere else: the bytes it holds stay there
// and every later piece goes to memory. The newest bytes wait in memory until 256 KiB of them
// can go to the file in one write, so that many small writes cost one call of the OS.
class OverlayFileSystem::Store {
 public:
  explicit Store(std::unique_ptr<FileHandle> file) : file_(std::move(file)) {}

  // Returns where the bytes now lie.
  uint64_t Append(const uint8_t* bytes, uint32_t count) {
    uint64_t at = fileEnd_ + memory_.size();
    if (file_ && !full_ && memory_.size() + count >= kDrain) {
      // The waiting bytes first, then these straight from the caller's buffer.
      if (Put(memory_.data(), memory_.size())) memory_.clear();
      if (memory_.empty() && Put(bytes, count)) return at;
    }
    memory_.insert(memory_.end(), bytes, bytes + count);
    return at;
  }

  void Read(uint64_t at, uint8_t* out, uint32_t count) {
    // Two pieces written one after the other may lie one in the file, the other in memory.
    if (at < fileEnd_) {
      uint32_t fromFile = static_cast<uint32_t>(std::min<uint64_t>(count, fileEnd_ - at));
      if (file_->ReadAt(at, out, fromFile) != fromFile)
        throw CFileException(L"scratch file", CFileException::kRead, L"file ends early");
      at += fromFile;
      out += fromFile;
      count -= fromFile;
    }
    if (count) memcpy(out, memory_.data() + (at - fileEnd_), count);
  }

 private:
  static constexpr size_t kDrain = 64u << 10;

  // Writes `count` bytes to the file after those it holds; false once it takes no more (what it
  // took of them lies past fileEnd_ and is never read).
  bool Put(const uint8_t* bytes, size_t count) {
    if (full_) return false;
    try {
      if (count) file_->WriteAt(fileEnd_, bytes, static_cast<uint32_t>(count));
      fileEnd_ += count;
      return true;
    } catch (const CFileException&) {
      full_ = true;
      return false;
    }
  }

  std::unique_ptr<FileHandle> file_;  // null: in memory
  bool full_ = false;                 // the file took no more: the rest is in memory
  uint64_t fileEnd_ = 0;              // the bytes before it are in the file, the rest in memory
  std::vector<uint8_t> memory_;
};

void OverlayFileSystem::File::Put(Store& store, uint64_t position, const uint8_t* bytes,
                                  uint32_t count) {
  if (count == 0) return;
  uint64_t stored = store.Append(bytes, count);
  uint64_t end = position + count;
  // The piece that begins before the new one keeps its part before it, and after it, if any.
  auto next = written.lower_bound(position);
  if (next != written.begin()) {
    auto before = std::prev(next);
    uint64_t beforeEnd = before->first + before->second.length;
    if (beforeEnd > end)
      written[end] = {before->second.stored + (end - before->first), beforeEnd - end};
    if (beforeEnd > position) before->second.length = position - before->first;
  }
  // Pieces that begin inside the new one lose what it covers.
  while (next != written.end() && next->first < end) {
    uint64_t nextEnd = next->first + next->second.length;
    Piece rest{next->second.stored + (end - next->first), nextEnd > end ? nextEnd - end : 0};
    next = written.erase(next);
    if (rest.length) written.emplace(end, rest);
  }
  // A write that continues the previous one, in the file and in the store, extends its piece, so
  // a payload written in pieces stays one.
  auto piece = written.emplace(position, Piece{stored, count}).first;
  if (piece != written.begin()) {
    auto before = std::prev(piece);
    if (before->first + before->second.length == position &&
        before->second.stored + before->second.length == stored) {
      before->second.length += count;
      written.erase(piece);
    }
  }
  length = std::max(length, end);
}

bool OverlayFileSystem::File::Covers(uint64_t position, uint32_t count) const {
  uint64_t end = position + count;
  auto piece = written.upper_bound(position);
  if (piece == written.begin()) return count == 0;
  --piece;
  for (uint64_t reached = position; piece != written.end(); ++piece) {
    if (piece->first > reached) return false;
    reached = std::max(reached, piece->first + piece->second.length);
    if (reached >= end) return true;
  }
  return false;
}

void OverlayFileSystem::File::Overlay(Store& store, uint64_t position, uint8_t* out, uint32_t count,
                                      uint32_t filled) const {
  uint64_t end = position + count;
  // Past `filled`, what no piece covers is zeros: from `zeroFrom` up to the next piece.
  uint64_t zeroFrom = position + filled;
  auto piece = written.upper_bound(position);
  if (piece != written.begin()) --piece;
  for (; piece != written.end() && piece->first < end; ++piece) {
    uint64_t from = std::max(position, piece->first);
    uint64_t to = std::min(end, piece->first + piece->second.length);
    if (from >= to) continue;
    if (zeroFrom < from) memset(out + (zeroFrom - position), 0, from - zeroFrom);
    zeroFrom = std::max(zeroFrom, to);
    store.Read(piece->second.stored + (from - piece->first), out + (from - position),
               static_cast<uint32_t>(to - from));
  }
  if (zeroFrom < end) memset(out + (zeroFrom - position), 0, end - zeroFrom);
}

void OverlayFileSystem::File::SetLength(uint64_t newLength) {
  if (newLength < length) {
    auto cut = written.lower_bound(newLength);
    written.erase(cut, written.end());
    if (!written.empty()) {
      auto last = std::prev(written.end());
      last->second.length = std::min(last->second.length, newLength - last->first);
    }
    // What lay underneath past the cut is gone, also when the file grows again.
    baseLength = std::min(baseLength, newLength);
  }
  length = newLength;
  resized = true;
}

OverlayFileSystem::OverlayFileSystem(FileSystem& base, std::unique_ptr<FileHandle> store)
    : base_(base), store_(std::make_shared<Store>(std::move(store))) {}

OverlayFileSystem::~OverlayFileSystem() = default;

std::unique_ptr<FileHandle> OverlayFileSystem::Open(const std::wstring& path, unsigned flags,
                                                    CFileException* error) {
  auto fail = [&](const CFileException& reason) -> std::unique_ptr<FileHandle> {
    if (error) *error = reason;
    return nullptr;
  };
  if (flags & CFile::kModeCreateNew) {
    if (GetInfo(path).kind != FileKind::kMissing)
      return fail(CFileException(FileNameOf(path), CFileException::kOpen, L"File exists"));
    flags |= CFile::kModeCreate;
  }
  std::shared_ptr<File> file = files_.count(path) ? files_[path] : nullptr;
  std::unique_ptr<FileHandle> base;
  if (file && file->removed && !(flags & CFile::kModeCreate))
    return fail(
        CFileException(FileNameOf(path), CFileException::kOpen, L"No such file or directory"));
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
    const std::wstring& basePath = file && !file->underneath.empty() ? file->underneath : path;
    base = base_.Open(basePath, CFile::kModeRead | BaseSharing(flags), &reason);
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
  return std::make_unique<OverlayFile>(store_, file, std::move(base), FileNameOf(path), flags);
}

FileInfo OverlayFileSystem::GetInfo(const std::wstring& path) {
  auto found = files_.find(path);
  if (found == files_.end()) return base_.GetInfo(path);
  FileInfo info;
  if (found->second->removed) return info;
  info.kind = FileKind::kRegular;
  info.size = found->second->length;
  return info;
}

std::vector<std::wstring> OverlayFileSystem::ChangedFiles() const {
  std::vector<std::wstring> paths;
  for (const auto& [path, file] : files_) {
    if (file->emptied || !file->written.empty() || file->removed || file->resized ||
        !file->underneath.empty())
      paths.push_back(path);
  }
  return paths;
}

std::vector<ByteRange> OverlayFileSystem::WrittenRanges(const std::wstring& path) const {
  std::vector<ByteRange> ranges;
  auto found = files_.find(path);
  if (found == files_.end()) return ranges;
  for (const auto& [offset, piece] : found->second->written) {
    if (!ranges.empty() && ranges.back().offset + ranges.back().length == offset)
      ranges.back().length += piece.length;
    else
      ranges.push_back({offset, piece.length});
  }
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

std::shared_ptr<OverlayFileSystem::File> OverlayFileSystem::ExistingFile(const std::wstring& path,
                                                                         const wchar_t** reason) {
  auto found = files_.find(path);
  if (found != files_.end()) {
    if (!found->second->removed) return found->second;
    *reason = L"No such file or directory";
    return nullptr;
  }
  FileInfo info = base_.GetInfo(path);
  if (info.kind != FileKind::kRegular) {
    *reason = info.kind == FileKind::kMissing ? L"No such file or directory" : kNotRegularFileText;
    return nullptr;
  }
  auto file = std::make_shared<File>();
  file->baseLength = file->length = info.size;
  return file;
}

bool OverlayFileSystem::Remove(const std::wstring& path, CFileException* error) {
  const wchar_t* reason = nullptr;
  if (!ExistingFile(path, &reason)) {
    if (error) *error = CFileException(FileNameOf(path), CFileException::kRemove, reason);
    return false;
  }
  // A new state for the name: handles already open keep the old one.
  auto removed = std::make_shared<File>();
  removed->removed = true;
  files_[path] = removed;
  return true;
}

bool OverlayFileSystem::Rename(const std::wstring& from, const std::wstring& to,
                               CFileException* error) {
  const wchar_t* reason = nullptr;
  std::shared_ptr<File> file = ExistingFile(from, &reason);
  if (!file) {
    if (error) *error = CFileException(FileNameOf(from), CFileException::kRename, reason);
    return false;
  }
  FileKind there = GetInfo(to).kind;
  if (to.empty() || (there != FileKind::kMissing && there != FileKind::kRegular)) {
    if (error)
      *error = CFileException(FileNameOf(to), CFileException::kRename,
                              to.empty() ? L"No such file or directory" : kNotRegularFileText);
    return false;
  }
  if (from == to) return true;
  if (file->underneath.empty()) file->underneath = from;
  files_[to] = file;
  auto removed = std::make_shared<File>();
  removed->removed = true;
  files_[from] = removed;
  return true;
}

bool OverlayFileSystem::IsSameFile(const std::wstring& a, const std::wstring& b) {
  auto first = files_.find(a), second = files_.find(b);
  if (first == files_.end() && second == files_.end()) return base_.IsSameFile(a, b);
  std::shared_ptr<File> none;
  const std::shared_ptr<File>& x = first == files_.end() ? none : first->second;
  const std::shared_ptr<File>& y = second == files_.end() ? none : second->second;
  if ((x && x->removed) || (y && y->removed)) return false;
  if (x && x == y) return true;
  // Each name's file underneath: its own, or, renamed here, the one of its old name.
  const std::wstring& underA = x && !x->underneath.empty() ? x->underneath : a;
  const std::wstring& underB = y && !y->underneath.empty() ? y->underneath : b;
  return base_.IsSameFile(underA, underB);
}

bool OverlayFileSystem::SetExecutable(const std::wstring& path, bool, CFileException* error) {
  const wchar_t* reason = nullptr;
  if (ExistingFile(path, &reason)) return true;
  if (error) *error = CFileException(FileNameOf(path), CFileException::kSetMode, reason);
  return false;
}

bool OverlayFileSystem::CreateFolder(const std::wstring& path, CFileException* error) {
  if (GetInfo(path).kind == FileKind::kFolder) return true;
  if (error)
    *error = CFileException(FileNameOf(path), CFileException::kCreateFolder,
                            L"folders are not made over an overlay");
  return false;
}
