// Win32 backend of the file system.
//
// Sharing is the OS's own: "no sharing" opens with a share mode of 0, so while we hold a file no
// other process can open it at all, and we cannot open one that another process holds open.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/file_system.h"
#include "platform/temporary_files.h"
#include "platform/utf8.h"

namespace {

// ReadFile and WriteFile take 32-bit counts; pieces of 1 GiB keep each call well inside them.
constexpr DWORD kMaxSystemCall = 1u << 30;

// The system's message for `code`, without the line break and full stop it ends with.
std::wstring SystemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return L"system error " + std::to_wstring(code);
  std::wstring message(text, length);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  return message;
}

// Only plain files on disk: a folder, a console, a pipe or a device is refused.
bool IsPlainFile(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class Win32File : public FileHandle {
 public:
  Win32File(HANDLE handle, std::wstring name) : handle_(handle), name_(std::move(name)) {}
  ~Win32File() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  void Close() override {
    BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (!closed) throw MakeFileException(name_, CFileException::kFlush);
  }

  // The position is kept here: every read and write is a ReadFile or WriteFile at it (an offset
  // in an OVERLAPPED, on this synchronous handle), and a seek costs no system call (but one to the
  // end, which asks for the length).
  uint64_t Seek(int64_t offset, CFile::SeekPosition from) override {
    int64_t start = from == CFile::kBegin     ? 0
                    : from == CFile::kCurrent ? static_cast<int64_t>(position_)
                                              : static_cast<int64_t>(GetLength());
    if (offset < 0 ? start + offset < 0 : start > INT64_MAX - offset) {
      SetLastError(ERROR_NEGATIVE_SEEK);
      throw MakeFileException(name_, CFileException::kSeek);
    }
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

  // A read that starts at or past the end fails with ERROR_HANDLE_EOF: no more bytes.
  uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
    char* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
      DWORD want = count - done;
      if (want > kMaxSystemCall) want = kMaxSystemCall;
      DWORD got = 0;
      OVERLAPPED at = At(offset + done);
      if (!ReadFile(handle_, out + done, want, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        throw MakeFileException(name_, CFileException::kRead);
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  void WriteAt(uint64_t offset, const void* buffer, uint32_t count) override {
    const char* in = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
      DWORD want = count - done;
      if (want > kMaxSystemCall) want = kMaxSystemCall;
      DWORD put = 0;
      OVERLAPPED at = At(offset + done);
      if (!WriteFile(handle_, in + done, want, &put, &at))
        throw MakeFileException(name_, CFileException::kWrite);
      if (put == 0) {
        SetLastError(ERROR_DISK_FULL);
        throw MakeFileException(name_, CFileException::kWrite);
      }
      done += put;
    }
  }

  // SetEndOfFile cuts or extends at the OS's file pointer, which nothing else uses.
  void SetLength(uint64_t length) override {
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_))
      throw MakeFileException(name_, CFileException::kSetLength);
  }

  uint64_t GetLength() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size)) throw MakeFileException(name_, CFileException::kLength);
    return static_cast<uint64_t>(size.QuadPart);
  }

  uint32_t GetLinkCount() override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_, &info))
      throw MakeFileException(name_, CFileException::kLength);
    return info.nNumberOfLinks;
  }

  void Flush() override {
    if (!FlushFileBuffers(handle_)) throw MakeFileException(name_, CFileException::kFlush);
  }

 private:
  static OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
  }

  HANDLE handle_;
  std::wstring name_;
  uint64_t position_ = 0;
};

// ERROR_SUCCESS when `path` names a regular file, else the error to report.
DWORD RegularByName(const std::wstring& path) {
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  if (path.size() >= CFile::kMaxPath) return ERROR_FILENAME_EXCED_RANGE;
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return ERROR_BAD_FILE_TYPE;
  return ERROR_SUCCESS;
}

bool FailByName(const std::wstring& path, CFileException::Operation operation, DWORD code,
                CFileException* error) {
  if (error)
    *error = CFileException(
        FileNameOf(path), operation,
        code == ERROR_BAD_FILE_TYPE ? std::wstring(kNotRegularFileText) : SystemErrorText(code));
  return false;
}

class Win32FileSystem : public FileSystem {
 public:
  std::unique_ptr<FileHandle> Open(const std::wstring& path, unsigned flags,
                                   CFileException* error) override {
    auto fail = [&](DWORD code) -> std::unique_ptr<FileHandle> {
      bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
      if (error)
        *error = CFileException(
            FileNameOf(path), CFileException::kOpen,
            code == ERROR_BAD_FILE_TYPE ? std::wstring(kNotRegularFileText) : SystemErrorText(code),
            held);
      return nullptr;
    };
    if (path.empty()) return fail(ERROR_FILE_NOT_FOUND);
    if (path.size() >= CFile::kMaxPath) return fail(ERROR_FILENAME_EXCED_RANGE);

    DWORD access = (flags & CFile::kModeReadWrite) ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    DWORD share = (flags & CFile::kShareExclusive)   ? 0
                  : (flags & CFile::kShareDenyWrite) ? FILE_SHARE_READ
                                                     : FILE_SHARE_READ | FILE_SHARE_WRITE;
    // A new file may be removed while open: its removal on an interrupt (temporary_files.h).
    if (flags & CFile::kModeCreateNew) share |= FILE_SHARE_DELETE;
    DWORD disposition = (flags & CFile::kModeCreateNew) ? CREATE_NEW
                        : (flags & CFile::kModeCreate)  ? CREATE_ALWAYS
                                                        : OPEN_EXISTING;
    HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(GetLastError());
    if (!IsPlainFile(handle)) {
      CloseHandle(handle);
      return fail(ERROR_BAD_FILE_TYPE);
    }
    return std::make_unique<Win32File>(handle, FileNameOf(path));
  }

  FileInfo GetInfo(const std::wstring& path) override {
    FileInfo result;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
      return result;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      result.kind = FileKind::kFolder;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
      result.kind = FileKind::kOther;
    } else {
      result.kind = FileKind::kRegular;
      result.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    }
    return result;
  }

  std::optional<uint64_t> FreeBytesOf(const std::wstring& folder) override {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(folder.empty() ? L"." : folder.c_str(), &available, nullptr, nullptr))
      return std::nullopt;
    return available.QuadPart;
  }

  bool Remove(const std::wstring& path, CFileException* error) override {
    DWORD code = RegularByName(path);
    if (code == ERROR_SUCCESS && !DeleteFileW(path.c_str())) code = GetLastError();
    return code == ERROR_SUCCESS || FailByName(path, CFileException::kRemove, code, error);
  }

  // Written through: the new name is on disk when MoveFileExW returns.
  bool Rename(const std::wstring& from, const std::wstring& to, CFileException* error) override {
    DWORD code = RegularByName(from);
    if (code != ERROR_SUCCESS) return FailByName(from, CFileException::kRename, code, error);
    code = to.empty() ? ERROR_FILE_NOT_FOUND : RegularByName(to);
    if (code == ERROR_FILE_NOT_FOUND && !to.empty()) code = ERROR_SUCCESS;
    if (code == ERROR_SUCCESS &&
        !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      code = GetLastError();
    return code == ERROR_SUCCESS || FailByName(to, CFileException::kRename, code, error);
  }

  // A folder opens for writing only where the system allows it (NTFS, with the rights to); then
  // FlushFileBuffers writes its entries. Elsewhere nothing can be asked: MoveFileExW's write
  // through is what makes a rename durable there.
  void FlushFolder(const std::wstring& folder) override {
    std::wstring path = folder.empty() ? std::wstring(L".") : folder;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    BOOL flushed = FlushFileBuffers(handle);
    DWORD code = GetLastError();
    CloseHandle(handle);
    if (!flushed && code != ERROR_ACCESS_DENIED && code != ERROR_INVALID_FUNCTION) {
      SetLastError(code);
      throw MakeFileException(FileNameOf(path), CFileException::kFlushFolder);
    }
  }

  // Opened for nothing but its information (a folder too, with backup semantics), shared with
  // everyone.
  bool IsSameFile(const std::wstring& a, const std::wstring& b) override {
    BY_HANDLE_FILE_INFORMATION first, second;
    return Identify(a, &first) && Identify(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
  }

  std::wstring ResolvedPath(const std::wstring& path) override {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error || path.empty() ? path : resolved.wstring();
  }

  bool SetExecutable(const std::wstring& path, bool, CFileException* error) override {
    DWORD code = RegularByName(path);
    return code == ERROR_SUCCESS || FailByName(path, CFileException::kSetMode, code, error);
  }

  void RemoveAtExit(const std::wstring& path) override { AddTemporaryFile(path); }
  void KeepAtExit(const std::wstring& path) override { DropTemporaryFile(path); }

  bool CreateFolder(const std::wstring& path, CFileException* error) override {
    std::error_code code;
    const std::filesystem::path folder(path);
    std::filesystem::create_directories(folder, code);
    if (!code && std::filesystem::is_directory(folder, code)) return true;
    if (error)
      *error = CFileException(FileNameOf(path), CFileException::kCreateFolder,
                              code ? Utf8ToWide(code.message()) : L"File exists");
    return false;
  }

 private:
  static bool Identify(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
    if (path.empty()) return false;
    HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BOOL known = GetFileInformationByHandle(handle, info);
    CloseHandle(handle);
    return known != 0;
  }
};

}  // namespace

CFileException MakeFileException(const std::wstring& fileName,
                                 CFileException::Operation operation) {
  return CFileException(fileName, operation, SystemErrorText(GetLastError()));
}

const bool CFile::kExclusiveKeepsOutEveryone = true;

const wchar_t kPathSeparators[] = L"/\\";

FileSystem& RealFileSystem() {
  static Win32FileSystem fileSystem;
  return fileSystem;
}

std::unique_ptr<FileHandle> OpenScratchFile(CFileException* error) {
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH - 14) {
    if (error)
      *error = CFileException(L"scratch file", CFileException::kOpen,
                              SystemErrorText(ERROR_PATH_NOT_FOUND));
    return nullptr;
  }
  // Named by its folder in messages: that is what a user can mend.
  std::wstring shown = std::wstring(L"scratch file in ") + folder;
  // GetTempFileNameW makes the empty file under a new name; the open that follows holds it alone
  // and has the system delete it when the handle closes.
  if (GetTempFileNameW(folder, L"lpt", 0, name) == 0) {
    if (error)
      *error = CFileException(shown, CFileException::kOpen, SystemErrorText(GetLastError()));
    return nullptr;
  }
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    DeleteFileW(name);
    if (error) *error = CFileException(shown, CFileException::kOpen, SystemErrorText(code));
    return nullptr;
  }
  return std::make_unique<Win32File>(handle, shown);
}
