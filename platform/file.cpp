// The parts of the file class that are the same on every OS: a CFile forwards to the handle its
// file system opened.
#include "platform/file.h"

#include <utility>

#include "platform/file_system.h"

// Keeps at most one open handle per object and routes each file operation through it. Open first
// closes what was held, then records the path and takes a new handle from the given file system.
// Handle turns an operation on a closed file into a CFileException that names the operation. Also
// here are the message text for failures and the seek-based fallbacks for positioned reads and
// writes.
CFileException::CFileException(std::wstring fileName, Operation operation, std::wstring osText,
                               bool held)
    : fileName_(std::move(fileName)),
      operation_(operation),
      osText_(std::move(osText)),
      held_(held) {}

const wchar_t kNotRegularFileText[] = L"not a regular file";

const wchar_t kOtherNamesText[] =
    L"the file has other names (hard links), which a change would change too; a backup must be "
    L"a copy, not a link";

std::wstring CFileException::Describe() const {
  // Indexed by Operation, so the order must follow the enum; the assert below checks only the
  // count.
  static const wchar_t* const kVerbs[] = {
      L"Open",   L"Read",   L"Write",  L"Seek",         L"Size query",  L"Flush",
      L"Resize", L"Remove", L"Rename", L"Folder flush", L"Mode change", L"Folder creation"};
  static_assert(sizeof(kVerbs) / sizeof(kVerbs[0]) == kLastOperation + 1, "a verb per operation");
  std::wstring line = kVerbs[operation_];
  line += L" failed on ";
  line += fileName_.empty() ? std::wstring(L"a file") : fileName_;
  if (!osText_.empty()) {
    line += L": ";
    line += osText_;
  }
  return line;
}

std::wstring FileNameOf(const std::wstring& path) {
  // Both separators count on every OS; a path ending in one gives an empty name.
  size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

CFile::CFile() = default;

// Defined here because unique_ptr needs the complete FileHandle, which file.h only
// forward-declares.
CFile::~CFile() = default;

bool CFile::Open(const wchar_t* path, unsigned flags, CFileException* error) {
  return Open(RealFileSystem(), path, flags, error);
}

bool CFile::Open(FileSystem& fileSystem, const wchar_t* path, unsigned flags,
                 CFileException* error) {
  // A failure to close the previous file throws from here, before the new path is recorded.
  Close();
  path_ = path ? path : L"";
  handle_ = fileSystem.Open(path_, flags, error);
  if (!handle_) return false;
  fileSystem_ = &fileSystem;
  return true;
}

bool CFile::IsOpen() const {
  return handle_ != nullptr;
}

std::wstring CFile::GetFileName() const {
  return FileNameOf(path_);
}

FileHandle& CFile::Handle(CFileException::Operation operation) {
  // Close leaves path_ alone, so the message can still name the file last opened.
  if (!handle_) throw CFileException(GetFileName(), operation, L"the file is not open");
  return *handle_;
}

uint64_t CFile::Seek(int64_t offset, SeekPosition from) {
  return Handle(CFileException::kSeek).Seek(offset, from);
}

uint32_t CFile::Read(void* buffer, uint32_t count) {
  return Handle(CFileException::kRead).Read(buffer, count);
}

void CFile::Write(const void* buffer, uint32_t count) {
  Handle(CFileException::kWrite).Write(buffer, count);
}

uint32_t CFile::ReadAt(uint64_t offset, void* buffer, uint32_t count) {
  return Handle(CFileException::kRead).ReadAt(offset, buffer, count);
}

void CFile::WriteAt(uint64_t offset, const void* buffer, uint32_t count) {
  Handle(CFileException::kWrite).WriteAt(offset, buffer, count);
}

uint32_t FileHandle::ReadAt(uint64_t offset, void* buffer, uint32_t count) {
  uint64_t position = Seek(0, CFile::kCurrent);
  Seek(static_cast<int64_t>(offset), CFile::kBegin);
  uint32_t got = Read(buffer, count);
  // Read has moved the position: from 10, reading 8 bytes at 100 leaves it at 108, and this
  // returns it to 10.
  Seek(static_cast<int64_t>(position), CFile::kBegin);
  return got;
}

void FileHandle::WriteAt(uint64_t offset, const void* buffer, uint32_t count) {
  uint64_t position = Seek(0, CFile::kCurrent);
  Seek(static_cast<int64_t>(offset), CFile::kBegin);
  Write(buffer, count);
  Seek(static_cast<int64_t>(position), CFile::kBegin);
}

uint64_t CFile::GetLength() {
  return Handle(CFileException::kLength).GetLength();
}

void CFile::SetLength(uint64_t length) {
  Handle(CFileException::kSetLength).SetLength(length);
}

void CFile::Flush() {
  Handle(CFileException::kFlush).Flush();
}

uint32_t CFile::GetLinkCount() {
  // Has no operation of its own, so a failure is described as a size query.
  return Handle(CFileException::kLength).GetLinkCount();
}

bool HasOtherNames(CFile& file) {
  return file.GetLinkCount() > 1;
}

void CFile::Close() {
  // Emptying handle_ first leaves the object closed even if the handle's Close throws; a second
  // Close does nothing.
  std::unique_ptr<FileHandle> handle = std::move(handle_);
  fileSystem_ = nullptr;
  if (handle) handle->Close();
}
