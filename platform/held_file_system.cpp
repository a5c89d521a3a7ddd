/*
 * Keeps chosen files open and answers calls on their paths from the open handles, while calls on
 * other paths go to the file system underneath. Hold puts a handle in held_, where it stays until
 * this object is destroyed; from then on Open hands out views that share the handle but have
 * separate positions. Removing, renaming, emptying or changing the mode of a held file is refused
 * here, before the file system underneath is asked. Hold therefore has to come before the opens
 * that should share its handle.
 */
#include "platform/held_file_system.h"

#include "platform/held_file.h"

namespace {

// A view of a held file: the file's bytes with a position of its own. Closing it leaves the file
// held.
class HeldView : public FileHandle {
 public:
  explicit HeldView(FileHandle& file) : file_(file) {}

  // The target is worked out from this view's position: at position 10, Seek(-4, kCurrent) asks
  // the held file for 6 from its beginning. That moves the held file's own position too, which
  // disturbs no other view, since views read and write by offset. If the seek throws, position_
  // keeps its old value.
  uint64_t Seek(int64_t offset, CFile::SeekPosition from) override {
    int64_t base = from == CFile::kBegin     ? 0
                   : from == CFile::kCurrent ? static_cast<int64_t>(position_)
                                             : static_cast<int64_t>(file_.GetLength());
    // The held file's own seek judges the new position (a negative one fails there).
    position_ = file_.Seek(base + offset, CFile::kBegin);
    return position_;
  }
  uint32_t Read(void* buffer, uint32_t count) override {
    uint32_t got = file_.ReadAt(position_, buffer, count);
    position_ += got;
    return got;
  }
  void Write(const void* buffer, uint32_t count) override {
    file_.WriteAt(position_, buffer, count);
    // Advanced after the write, so a write that throws leaves the view where it was.
    position_ += count;
  }
  uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
    return file_.ReadAt(offset, buffer, count);
  }
  void WriteAt(uint64_t offset, const void* buffer, uint32_t count) override {
    file_.WriteAt(offset, buffer, count);
  }
  uint64_t GetLength() override { return file_.GetLength(); }
  void Flush() override { file_.Flush(); }
  uint32_t GetLinkCount() override { return file_.GetLinkCount(); }
  void SetLength(uint64_t length) override { file_.SetLength(length); }

 private:
  // Not owned: held_ owns the handle, so a view must not be used after the HeldFileSystem is gone.
  FileHandle& file_;
  uint64_t position_ = 0;
};

}  // namespace

bool HeldFileSystem::Hold(const std::wstring& path, unsigned flags, CFileException* error) {
  if (held_.count(path)) return true;
  std::unique_ptr<FileHandle> file;
  bool opened = OpenWaitingWhileHeld(
      [&](CFileException* failure) {
        file = base_.Open(path, flags, failure);
        return file != nullptr;
      },
      error);
  if (!opened) return false;
  // Stored after a successful open, so a null from Held means that the path is not held.
  held_[path] = std::move(file);
  return true;
}

std::unique_ptr<FileHandle> HeldFileSystem::Open(const std::wstring& path, unsigned flags,
                                                 CFileException* error) {
  FileHandle* file = Held(path);
  if (!file) return base_.Open(path, flags, error);
  if (flags & CFile::kModeCreate) {
    if (error)
      *error = CFileException(FileNameOf(path), CFileException::kOpen,
                              L"the file is held by this run and cannot be emptied");
    return nullptr;
  }
  return std::make_unique<HeldView>(*file);
}

FileInfo HeldFileSystem::GetInfo(const std::wstring& path) {
  FileHandle* file = Held(path);
  if (!file) return base_.GetInfo(path);
  return {FileKind::kRegular, file->GetLength()};
}

FileHandle* HeldFileSystem::Held(const std::wstring& path) {
  auto found = held_.find(path);
  return found == held_.end() ? nullptr : found->second.get();
}

bool HeldFileSystem::Remove(const std::wstring& path, CFileException* error) {
  if (!Held(path)) return base_.Remove(path, error);
  if (error)
    *error =
        CFileException(FileNameOf(path), CFileException::kRemove, L"the file is held by this run");
  return false;
}

bool HeldFileSystem::Rename(const std::wstring& from, const std::wstring& to,
                            CFileException* error) {
  if (!Held(from) && !Held(to)) return base_.Rename(from, to, error);
  if (error)
    *error = CFileException(FileNameOf(Held(from) ? from : to), CFileException::kRename,
                            L"the file is held by this run");
  return false;
}

bool HeldFileSystem::SetExecutable(const std::wstring& path, bool executable,
                                   CFileException* error) {
  if (!Held(path)) return base_.SetExecutable(path, executable, error);
  if (error)
    *error =
        CFileException(FileNameOf(path), CFileException::kSetMode, L"the file is held by this run");
  return false;
}
