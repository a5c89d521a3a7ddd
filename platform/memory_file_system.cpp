/*
 * Implements files as shared File records: files_ maps each name to a record, several names may
 * point to one, and each open handle keeps its record alive. Open checks the path, the folder and
 * the sharing rules against the record, then makes a MemoryFile that registers itself there until
 * it is destroyed. Remove and Rename read the same opener count to refuse a file in use. Contents,
 * mode and link count live in the record rather than under the name, so a change made through one
 * name or handle shows through the others.
 */
#include "platform/memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

class MemoryFile : public FileHandle {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::File> file, std::wstring name, unsigned flags)
      : file_(std::move(file)), name_(std::move(name)), writable_(flags & CFile::kModeReadWrite) {
    ++file_->openers;
    // Plain assignment is enough because Open has already refused this handle if the file was held
    // exclusively, or if it asks for exclusive use while others have the file open.
    file_->exclusive = (flags & CFile::kShareExclusive) != 0;
  }
  ~MemoryFile() override {
    --file_->openers;
    // Cannot cancel another handle's claim: an exclusive handle is the sole opener, so the flag is
    // either this handle's own or already false.
    file_->exclusive = false;
  }

  uint64_t Seek(int64_t offset, CFile::SeekPosition from) override {
    int64_t base = from == CFile::kBegin     ? 0
                   : from == CFile::kCurrent ? static_cast<int64_t>(position_)
                                             : static_cast<int64_t>(file_->bytes.size());
    // A position before the start is refused before position_ changes; one past the end is
    // allowed. With 5 bytes, Seek(-2, kEnd) gives 3 and Seek(-6, kEnd) throws.
    if (offset < 0 && base + offset < 0)
      throw CFileException(name_, CFileException::kSeek, L"Invalid argument");
    position_ = static_cast<uint64_t>(base + offset);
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

  uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
    const std::vector<uint8_t>& bytes = file_->bytes;
    if (offset >= bytes.size()) return 0;
    // The minimum is taken in 64 bits and is at most count, so the cast loses nothing. With 5
    // bytes, reading 8 from offset 3 gives 2.
    uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(count, bytes.size() - offset));
    memcpy(buffer, bytes.data() + offset, got);
    return got;
  }

  void WriteAt(uint64_t offset, const void* buffer, uint32_t count) override {
    if (!writable_)
      throw CFileException(name_, CFileException::kWrite, L"the file is open for reading only");
    std::vector<uint8_t>& bytes = file_->bytes;
    // A write past the end fills the gap with zeros: with 5 bytes, one byte written at offset 7
    // makes the length 8 and leaves bytes 5 and 6 zero.
    if (bytes.size() < offset + count) bytes.resize(offset + count, 0);
    if (count) memcpy(bytes.data() + offset, buffer, count);
  }

  uint64_t GetLength() override { return file_->bytes.size(); }
  void SetLength(uint64_t length) override {
    if (!writable_)
      throw CFileException(name_, CFileException::kSetLength, L"the file is open for reading only");
    // position_ stays where it is, even when the file now ends before it; growing again brings
    // zeros, not the bytes cut off.
    file_->bytes.resize(length, 0);
  }
  void Flush() override {}
  uint32_t GetLinkCount() override { return file_->links; }

 private:
  std::shared_ptr<MemoryFileSystem::File> file_;
  std::wstring name_;
  bool writable_;
  uint64_t position_ = 0;
};

}  // namespace

void MemoryFileSystem::SetFile(const std::wstring& path, std::vector<uint8_t> bytes) {
  // An existing record is refilled rather than replaced, so open handles and other names see the
  // new bytes. A new name starts as a null pointer and gets its record on the next line.
  std::shared_ptr<File>& file = files_[path];
  if (!file) file = std::make_shared<File>();
  file->bytes = std::move(bytes);
}

std::optional<std::vector<uint8_t>> MemoryFileSystem::GetFile(const std::wstring& path) const {
  auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return found->second->bytes;
}

void MemoryFileSystem::RemoveFile(const std::wstring& path) {
  auto found = files_.find(path);
  if (found == files_.end()) return;
  // Counted down before the erase, which may destroy the record if no other name or handle refers
  // to it.
  --found->second->links;
  files_.erase(found);
}

bool MemoryFileSystem::AddLink(const std::wstring& existing, const std::wstring& path) {
  auto found = files_.find(existing);
  if (found == files_.end() || files_.count(path) || IsFolder(path)) return false;
  ++found->second->links;
  files_[path] = found->second;
  return true;
}

void MemoryFileSystem::AddFolder(const std::wstring& path) {
  folders_.insert(path);
}

// The keys are sorted, so the first one not less than the path with its slash is enough to tell
// whether a file lies below. The slash matters: with files "dir-x" and "dir/f", a search for "dir"
// alone would stop at "dir-x", which sorts before "dir/f".
bool MemoryFileSystem::IsFolder(const std::wstring& path) const {
  if (folders_.count(path)) return true;
  auto next = files_.lower_bound(path + L"/");
  return next != files_.end() && next->first.compare(0, path.size() + 1, path + L"/") == 0;
}

const wchar_t* MemoryFileSystem::MissingFolderOf(const std::wstring& path) const {
  size_t last = path.rfind(L'/');
  // A bare name, or one directly under the root, has no folder to check.
  if (last == std::wstring::npos || last == 0) return nullptr;
  const std::wstring folder = path.substr(0, last);
  if (files_.count(folder)) return L"Not a directory";
  return IsFolder(folder) ? nullptr : L"No such file or directory";
}

std::unique_ptr<FileHandle> MemoryFileSystem::Open(const std::wstring& path, unsigned flags,
                                                   CFileException* error) {
  auto fail = [&](const wchar_t* reason) -> std::unique_ptr<FileHandle> {
    if (error) *error = CFileException(FileNameOf(path), CFileException::kOpen, reason);
    return nullptr;
  };
  // Tested before IsFolder, which would take the empty path for a folder as soon as some file's
  // path starts with a slash.
  if (path.empty()) return fail(L"No such file or directory");
  if (path.size() >= CFile::kMaxPath) return fail(L"File name too long");
  if (IsFolder(path)) return fail(L"Is a directory");
  auto found = files_.find(path);
  if (found != files_.end() && (flags & CFile::kModeCreateNew)) return fail(L"File exists");
  if (found == files_.end()) {
    if (!(flags & (CFile::kModeCreate | CFile::kModeCreateNew)))
      return fail(L"No such file or directory");
    // Checked before the name is added, so a refused create leaves no entry behind.
    if (const wchar_t* missing = MissingFolderOf(path)) return fail(missing);
    found = files_.emplace(path, std::make_shared<File>()).first;
  }
  File& file = *found->second;
  if (file.exclusive || ((flags & CFile::kShareExclusive) && file.openers > 0))
    return fail(L"The file is held by another opener");
  // Emptied after the sharing check, so an open that is refused leaves the bytes alone.
  if (flags & CFile::kModeCreate) file.bytes.clear();
  return std::make_unique<MemoryFile>(found->second, FileNameOf(path), flags);
}

FileInfo MemoryFileSystem::GetInfo(const std::wstring& path) {
  FileInfo info;
  auto found = files_.find(path);
  if (found != files_.end()) {
    info.kind = FileKind::kRegular;
    info.size = found->second->bytes.size();
  } else if (!path.empty() && IsFolder(path)) {
    info.kind = FileKind::kFolder;
  }
  return info;
}

bool MemoryFileSystem::Remove(const std::wstring& path, CFileException* error) {
  auto found = files_.find(path);
  const wchar_t* reason = found == files_.end()
                              ? (IsFolder(path) ? L"Is a directory" : L"No such file or directory")
                          : found->second->openers > 0 ? L"The file is held by another opener"
                                                       : nullptr;
  if (reason) {
    if (error) *error = CFileException(FileNameOf(path), CFileException::kRemove, reason);
    return false;
  }
  files_.erase(found);
  return true;
}

bool MemoryFileSystem::Rename(const std::wstring& from, const std::wstring& to,
                              CFileException* error) {
  auto fail = [&](const std::wstring& path, const wchar_t* reason) {
    if (error) *error = CFileException(FileNameOf(path), CFileException::kRename, reason);
    return false;
  };
  auto source = files_.find(from);
  if (source == files_.end())
    return fail(from, IsFolder(from) ? L"Is a directory" : L"No such file or directory");
  if (source->second->openers > 0) return fail(from, L"The file is held by another opener");
  if (to.empty()) return fail(to, L"No such file or directory");
  if (to.size() >= CFile::kMaxPath) return fail(to, L"File name too long");
  auto target = files_.find(to);
  if (target == files_.end() && IsFolder(to)) return fail(to, L"Is a directory");
  // The folder is checked just for a new name; a target that exists as a file is replaced where it
  // is.
  if (const wchar_t* missing = target == files_.end() ? MissingFolderOf(to) : nullptr)
    return fail(to, missing);
  if (target != files_.end() && target->second->openers > 0)
    return fail(to, L"The file is held by another opener");
  if (from == to) return true;
  // Takes a share of the record before the erase destroys the map entry that source points to.
  std::shared_ptr<File> file = source->second;
  files_.erase(source);
  files_[to] = std::move(file);
  return true;
}

void MemoryFileSystem::FlushFolder(const std::wstring& folder) {
  // Counted before the check, so a flush that throws is counted as well. An empty folder name is
  // accepted.
  ++folderFlushes_;
  if (!folder.empty() && !IsFolder(folder))
    throw CFileException(FileNameOf(folder), CFileException::kFlushFolder,
                         L"No such file or directory");
}

bool MemoryFileSystem::IsSameFile(const std::wstring& a, const std::wstring& b) {
  auto first = files_.find(a), second = files_.find(b);
  // Compares the records, not their bytes: two files with equal contents differ, and a missing
  // file is not even the same as itself.
  return first != files_.end() && second != files_.end() && first->second == second->second;
}

bool MemoryFileSystem::SetExecutable(const std::wstring& path, bool executable,
                                     CFileException* error) {
  auto found = files_.find(path);
  if (found == files_.end()) {
    if (error)
      *error = CFileException(FileNameOf(path), CFileException::kSetMode,
                              IsFolder(path) ? kNotRegularFileText : L"No such file or directory");
    return false;
  }
  found->second->executable = executable;
  return true;
}

bool MemoryFileSystem::IsExecutable(const std::wstring& path) const {
  auto found = files_.find(path);
  return found != files_.end() && found->second->executable;
}

std::vector<std::wstring> MemoryFileSystem::Paths() const {
  std::vector<std::wstring> paths;
  for (const auto& [path, file] : files_) paths.push_back(path);
  return paths;
}

bool MemoryFileSystem::CreateFolder(const std::wstring& path, CFileException* error) {
  // A file at the path or at any folder above it is in the way.
  for (size_t end = path.find(L'/', 1);; end = path.find(L'/', end + 1)) {
    if (files_.count(path.substr(0, end))) {
      if (error)
        *error = CFileException(FileNameOf(path), CFileException::kCreateFolder,
                                end == std::wstring::npos ? L"File exists" : L"Not a directory");
      return false;
    }
    if (end == std::wstring::npos) break;
  }
  for (size_t end = path.find(L'/', 1); end != std::wstring::npos; end = path.find(L'/', end + 1))
    folders_.insert(path.substr(0, end));
  if (!path.empty()) folders_.insert(path);
  return true;
}
