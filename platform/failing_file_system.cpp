/*
 * Counts file operations and makes the chosen one fail before it reaches the file system
 * underneath. Open wraps each handle it gets in a FailingFile, which reports back to the
 * FailingFileSystem that opened it, so one set of counters covers path calls and open files alike.
 * Both kinds of call ask Fails first and go on to the base only when it returns false.
 */
#include "platform/failing_file_system.h"

#include <utility>

namespace {

class FailingFile : public FileHandle {
 public:
  FailingFile(FailingFileSystem& owner, std::unique_ptr<FileHandle> base, std::wstring name)
      : owner_(owner), base_(std::move(base)), name_(std::move(name)) {}

  uint64_t Seek(int64_t offset, CFile::SeekPosition from) override {
    Check(CFileException::kSeek);
    return base_->Seek(offset, from);
  }
  uint32_t Read(void* buffer, uint32_t count) override {
    Check(CFileException::kRead);
    return base_->Read(buffer, count);
  }
  void Write(const void* buffer, uint32_t count) override {
    Check(CFileException::kWrite);
    base_->Write(buffer, count);
  }
  uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
    Check(CFileException::kRead);
    return base_->ReadAt(offset, buffer, count);
  }
  void WriteAt(uint64_t offset, const void* buffer, uint32_t count) override {
    Check(CFileException::kWrite);
    base_->WriteAt(offset, buffer, count);
  }
  uint64_t GetLength() override {
    Check(CFileException::kLength);
    return base_->GetLength();
  }
  void SetLength(uint64_t length) override {
    Check(CFileException::kSetLength);
    base_->SetLength(length);
  }
  void Flush() override {
    Check(CFileException::kFlush);
    base_->Flush();
  }
  // Closing is not counted, so it goes through to the base even after an injected failure.
  void Close() override { base_->Close(); }
  uint32_t GetLinkCount() override { return base_->GetLinkCount(); }

 private:
  // Turns a chosen failure into an exception, since the handle's methods have no error parameter.
  void Check(CFileException::Operation operation) {
    CFileException error;
    if (owner_.Fails(operation, name_, &error)) throw error;
  }

  // A reference, not ownership: the file system must outlive every file it opened.
  FailingFileSystem& owner_;
  std::unique_ptr<FileHandle> base_;
  std::wstring name_;
};

}  // namespace

// Leaves the counters alone, so `nth` counts from construction: after three reads, 5 fails the
// second read from now, and 2 never fires.
void FailingFileSystem::FailAt(CFileException::Operation operation, uint64_t nth,
                               std::wstring reason, bool held) {
  failOperation_ = operation;
  failAt_ = nth;
  reason_ = std::move(reason);
  held_ = held;
}

bool FailingFileSystem::Fails(CFileException::Operation operation, const std::wstring& fileName,
                              CFileException* error) {
  // Counted whatever the chosen kind is, so a run without a failure still yields totals.
  uint64_t count = ++counts_[operation];
  // Equality makes the failure happen once: with 3 chosen, the third operation fails and the
  // fourth passes.
  if (failAt_ == 0 || operation != failOperation_ || count != failAt_) return false;
  // Thrown before the name is recorded, so a crash leaves `failedFileName_` as it was.
  if (crash_) throw Crash();
  *error = CFileException(fileName, operation, reason_, held_);
  failedFileName_ = fileName;
  return true;
}

std::unique_ptr<FileHandle> FailingFileSystem::Open(const std::wstring& path, unsigned flags,
                                                    CFileException* error) {
  // Fails writes its error unconditionally, while the caller's `error` may be null; hence the
  // local one.
  CFileException failure;
  if (Fails(CFileException::kOpen, FileNameOf(path), &failure)) {
    if (error) *error = failure;
    return nullptr;
  }
  std::unique_ptr<FileHandle> base = base_.Open(path, flags, error);
  // A real failure of the base has been counted too, and there is no handle to wrap.
  if (!base) return nullptr;
  return std::make_unique<FailingFile>(*this, std::move(base), FileNameOf(path));
}

bool FailingFileSystem::Remove(const std::wstring& path, CFileException* error) {
  CFileException failure;
  if (Fails(CFileException::kRemove, FileNameOf(path), &failure)) {
    if (error) *error = failure;
    return false;
  }
  return base_.Remove(path, error);
}

// Named by the file that is renamed, the one a user would look for.
bool FailingFileSystem::Rename(const std::wstring& from, const std::wstring& to,
                               CFileException* error) {
  CFileException failure;
  if (Fails(CFileException::kRename, FileNameOf(from), &failure)) {
    if (error) *error = failure;
    return false;
  }
  return base_.Rename(from, to, error);
}

bool FailingFileSystem::SetExecutable(const std::wstring& path, bool executable,
                                      CFileException* error) {
  CFileException failure;
  if (Fails(CFileException::kSetMode, FileNameOf(path), &failure)) {
    if (error) *error = failure;
    return false;
  }
  return base_.SetExecutable(path, executable, error);
}

bool FailingFileSystem::CreateFolder(const std::wstring& path, CFileException* error) {
  CFileException failure;
  if (Fails(CFileException::kCreateFolder, FileNameOf(path), &failure)) {
    if (error) *error = failure;
    return false;
  }
  return base_.CreateFolder(path, error);
}

void FailingFileSystem::FlushFolder(const std::wstring& folder) {
  CFileException failure;
  // With no result to return, the failure is thrown, as FailingFile does.
  if (Fails(CFileException::kFlushFolder, FileNameOf(folder), &failure)) throw failure;
  base_.FlushFolder(folder);
}
