// POSIX backend of the file system.
//
// "No sharing" is an exclusive, non-blocking flock(): it keeps a second patcher (or our own
// tool) off the same archives, which is what the sharing mode is for; "deny write" is a shared
// one, which readers of the index take together. Advisory locks do not stop programs that
// ignore them; the Windows backend gets the real thing from the OS.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/file_system.h"
#include "platform/temporary_files.h"
#include "platform/utf8.h"

static_assert(sizeof(off_t) == 8, "the build must use 64-bit file offsets");

namespace {

// Some systems cap one read() or write() well below 4 GiB; larger requests are split anyway.
constexpr size_t kMaxSystemCall = 1u << 30;

std::wstring ErrnoText(int error) {
  return Utf8ToWide(strerror(error));
}

class PosixFile : public FileHandle {
 public:
  PosixFile(int fd, std::wstring name) : fd_(fd), name_(std::move(name)) {}
  // Not retried on EINTR: on Linux the descriptor is gone either way.
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // EINTR says nothing about the bytes; any other failure of close() does.
  void Close() override {
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0 && errno != EINTR) throw MakeFileException(name_, CFileException::kFlush);
  }

  // The position is kept here: every read and write is a pread or pwrite at it, and a seek costs
  // no system call (but one to the end, which asks for the length).
  uint64_t Seek(int64_t offset, CFile::SeekPosition from) override {
    int64_t start = from == CFile::kBegin     ? 0
                    : from == CFile::kCurrent ? static_cast<int64_t>(position_)
                                              : static_cast<int64_t>(GetLength());
    if (offset < 0 ? start + offset < 0 : start > INT64_MAX - offset) {
      errno = EINVAL;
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

  uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
    char* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
      size_t want = count - done;
      if (want > kMaxSystemCall) want = kMaxSystemCall;
      ssize_t got = ::pread(fd_, out + done, want, At(offset + done, CFileException::kRead));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw MakeFileException(name_, CFileException::kRead);
      }
      if (got == 0) break;
      done += static_cast<uint32_t>(got);
    }
    return done;
  }

  void WriteAt(uint64_t offset, const void* buffer, uint32_t count) override {
    const char* in = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
      size_t want = count - done;
      if (want > kMaxSystemCall) want = kMaxSystemCall;
      ssize_t put = ::pwrite(fd_, in + done, want, At(offset + done, CFileException::kWrite));
      if (put < 0) {
        if (errno == EINTR) continue;
        throw MakeFileException(name_, CFileException::kWrite);
      }
      if (put == 0) {
        errno = ENOSPC;
        throw MakeFileException(name_, CFileException::kWrite);
      }
      done += static_cast<uint32_t>(put);
    }
  }

  void SetLength(uint64_t length) override {
    int rc;
    do {
      rc = ftruncate(fd_, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) throw MakeFileException(name_, CFileException::kSetLength);
  }

  uint64_t GetLength() override {
    struct stat info;
    if (fstat(fd_, &info) != 0) throw MakeFileException(name_, CFileException::kLength);
    return static_cast<uint64_t>(info.st_size);
  }

  uint32_t GetLinkCount() override {
    struct stat info;
    if (fstat(fd_, &info) != 0) throw MakeFileException(name_, CFileException::kLength);
    return info.st_nlink > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(info.st_nlink);
  }

  void Flush() override {
    int rc;
    do {
      rc = fdatasync(fd_);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) throw MakeFileException(name_, CFileException::kFlush);
  }

 private:
  // `offset` as an off_t; an offset beyond what one holds fails as the OS fails it.
  off_t At(uint64_t offset, CFileException::Operation operation) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) {
      errno = EINVAL;
      throw MakeFileException(name_, operation);
    }
    return static_cast<off_t>(offset);
  }

  int fd_;
  std::wstring name_;
  uint64_t position_ = 0;
};

// A refusal of OpenRegular that errno does not name.
constexpr int kNotRegular = -1;

// Takes the lock `flags` ask for: exclusive for kShareExclusive, shared for kShareDenyWrite,
// never waiting. 0 or the errno of the failure.
int Lock(int fd, unsigned flags) {
  int operation = (flags & CFile::kShareExclusive)   ? LOCK_EX
                  : (flags & CFile::kShareDenyWrite) ? LOCK_SH
                                                     : 0;
  if (operation == 0) return 0;
  int rc;
  do {
    rc = flock(fd, operation | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Opens `path` and checks it is a regular file before anything is read; -1 with `*code` set on
// failure. The open itself never waits: O_NONBLOCK keeps a FIFO from waiting for its other end
// (and a device from waiting for its carrier), and is cleared once the file is known regular.
int OpenRegular(const std::wstring& path, unsigned flags, int* code) {
  int mode = (flags & CFile::kModeReadWrite) ? O_RDWR : O_RDONLY;
  if (flags & CFile::kModeCreate) mode |= O_CREAT;
  // O_EXCL fails on any name that exists, a symbolic link too, dangling or not.
  if (flags & CFile::kModeCreateNew) mode |= O_CREAT | O_EXCL;
  int fd;
  do {
    fd = ::open(WideToUtf8(path).c_str(), mode | O_CLOEXEC | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *code = errno;
    return -1;
  }
  struct stat info;
  *code = fstat(fd, &info) != 0 ? errno : !S_ISREG(info.st_mode) ? kNotRegular : 0;
  if (*code == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) *code = errno;
  if (*code == 0) *code = Lock(fd, flags);
  // Emptied only once it is known to be a regular file we hold as asked.
  if (*code == 0 && (flags & CFile::kModeCreate) && ftruncate(fd, 0) != 0) *code = errno;
  if (*code == 0) return fd;
  ::close(fd);
  return -1;
}

// 0 when `path` names a regular file itself (not through a symbolic link, which would only be
// renamed or removed itself), else the errno to report, or kNotRegular.
int RegularByName(const std::wstring& path) {
  if (path.empty()) return ENOENT;
  if (path.size() >= CFile::kMaxPath) return ENAMETOOLONG;
  struct stat info;
  if (lstat(WideToUtf8(path).c_str(), &info) != 0) return errno;
  return S_ISREG(info.st_mode) ? 0 : kNotRegular;
}

bool FailByName(const std::wstring& path, CFileException::Operation operation, int code,
                CFileException* error) {
  if (error)
    *error = CFileException(FileNameOf(path), operation,
                            code == kNotRegular ? kNotRegularFileText : ErrnoText(code));
  return false;
}

// Opens the folder and fsyncs it; errno is kept for the caller on failure.
bool SyncFolder(const std::wstring& path) {
  std::string name = WideToUtf8(path.empty() ? std::wstring(L".") : path);
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  int rc;
  do {
    rc = fsync(fd);
  } while (rc != 0 && errno == EINTR);
  int code = errno;
  ::close(fd);
  errno = code;
  return rc == 0;
}

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<FileHandle> Open(const std::wstring& path, unsigned flags,
                                   CFileException* error) override {
    int code = 0;
    int fd = path.empty()                     ? (code = ENOENT, -1)
             : path.size() >= CFile::kMaxPath ? (code = ENAMETOOLONG, -1)
                                              : OpenRegular(path, flags, &code);
    if (fd < 0) {
      if (error)
        *error = CFileException(FileNameOf(path), CFileException::kOpen,
                                code == kNotRegular ? kNotRegularFileText : ErrnoText(code),
                                code == EWOULDBLOCK);
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd, FileNameOf(path));
  }

  FileInfo GetInfo(const std::wstring& path) override {
    struct stat info;
    FileInfo result;
    if (path.empty() || stat(WideToUtf8(path).c_str(), &info) != 0) return result;
    result.kind = S_ISREG(info.st_mode)   ? FileKind::kRegular
                  : S_ISDIR(info.st_mode) ? FileKind::kFolder
                                          : FileKind::kOther;
    if (result.kind == FileKind::kRegular) result.size = static_cast<uint64_t>(info.st_size);
    return result;
  }

  std::optional<uint64_t> FreeBytesOf(const std::wstring& folder) override {
    struct statvfs disk;
    if (statvfs(folder.empty() ? "." : WideToUtf8(folder).c_str(), &disk) != 0) return std::nullopt;
    return uint64_t{disk.f_bavail} * disk.f_frsize;
  }

  bool Remove(const std::wstring& path, CFileException* error) override {
    int code = RegularByName(path);
    if (code == 0 && unlink(WideToUtf8(path).c_str()) != 0) code = errno;
    return code == 0 || FailByName(path, CFileException::kRemove, code, error);
  }

  // rename() replaces `to` in one step; a folder or anything else there is refused first.
  bool Rename(const std::wstring& from, const std::wstring& to, CFileException* error) override {
    int code = RegularByName(from);
    if (code != 0) return FailByName(from, CFileException::kRename, code, error);
    code = RegularByName(to);
    if (code == ENOENT) code = to.empty() ? ENOENT : 0;
    if (code == 0 && rename(WideToUtf8(from).c_str(), WideToUtf8(to).c_str()) != 0) code = errno;
    return code == 0 || FailByName(to, CFileException::kRename, code, error);
  }

  void FlushFolder(const std::wstring& folder) override {
    if (!SyncFolder(folder))
      throw MakeFileException(folder.empty() ? L"." : FileNameOf(folder),
                              CFileException::kFlushFolder);
  }

  bool IsSameFile(const std::wstring& a, const std::wstring& b) override {
    struct stat first, second;
    return !a.empty() && !b.empty() && stat(WideToUtf8(a).c_str(), &first) == 0 &&
           stat(WideToUtf8(b).c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
  }

  std::wstring ResolvedPath(const std::wstring& path) override {
    if (path.empty()) return path;
    char* resolved = realpath(WideToUtf8(path).c_str(), nullptr);
    if (!resolved) return path;
    std::wstring result = Utf8ToWide(resolved);
    free(resolved);
    return result;
  }

  // The exact mode, not one the umask cuts: chmod takes it as it is.
  bool SetExecutable(const std::wstring& path, bool executable, CFileException* error) override {
    int code = RegularByName(path);
    if (code == 0 && chmod(WideToUtf8(path).c_str(), executable ? 0755 : 0644) != 0) code = errno;
    return code == 0 || FailByName(path, CFileException::kSetMode, code, error);
  }

  void RemoveAtExit(const std::wstring& path) override { AddTemporaryFile(path); }
  void KeepAtExit(const std::wstring& path) override { DropTemporaryFile(path); }

  bool CreateFolder(const std::wstring& path, CFileException* error) override {
    std::error_code code;
    const std::filesystem::path folder(WideToUtf8(path));
    std::filesystem::create_directories(folder, code);
    if (!code && std::filesystem::is_directory(folder, code)) return true;
    if (error)
      *error = CFileException(FileNameOf(path), CFileException::kCreateFolder,
                              code ? Utf8ToWide(code.message()) : L"File exists");
    return false;
  }
};

}  // namespace

CFileException MakeFileException(const std::wstring& fileName,
                                 CFileException::Operation operation) {
  return CFileException(fileName, operation, ErrnoText(errno));
}

const bool CFile::kExclusiveKeepsOutEveryone = false;

const wchar_t kPathSeparators[] = L"/";

FileSystem& RealFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

std::unique_ptr<FileHandle> OpenScratchFile(CFileException* error) {
  const char* given = getenv("TMPDIR");
  std::string folder = given && *given ? given : "/tmp";
  std::string name = folder + "/linkpatch-XXXXXX";
  // Named by its folder in messages: that is what a user can mend.
  std::wstring shown = L"scratch file in " + Utf8ToWide(folder);
  int fd = mkostemp(name.data(), O_CLOEXEC);
  // Unlinked at once: the file lives only as long as the descriptor.
  if (fd >= 0 && unlink(name.c_str()) != 0) {
    int code = errno;
    ::close(fd);
    errno = code;
    fd = -1;
  }
  if (fd < 0) {
    if (error) *error = CFileException(shown, CFileException::kOpen, ErrnoText(errno));
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd, shown);
}
