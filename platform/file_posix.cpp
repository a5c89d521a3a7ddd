// POSIX backend of the file system.
//
// "No sharing" is an exclusive, non-blocking flock(): it keeps a second patcher (or our own
// tool) off the same archives, which is what the sharing mode is for. Advisory locks do not stop
// programs that ignore them; the Windows backend gets the real thing from the OS.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/file_system.h"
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
  ~PosixFile() override { ::close(fd_); }

  uint64_t Seek(int64_t offset, CFile::SeekPosition from) override {
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t position = lseek(fd_, offset, kWhence[from]);
    if (position < 0) throw MakeFileException(name_, CFileException::kSeek);
    return static_cast<uint64_t>(position);
  }

  uint32_t Read(void* buffer, uint32_t count) override {
    char* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
      size_t want = count - done;
      if (want > kMaxSystemCall) want = kMaxSystemCall;
      ssize_t got = ::read(fd_, out + done, want);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw MakeFileException(name_, CFileException::kRead);
      }
      if (got == 0) break;
      done += static_cast<uint32_t>(got);
    }
    return done;
  }

  void Write(const void* buffer, uint32_t count) override {
    const char* in = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
      size_t want = count - done;
      if (want > kMaxSystemCall) want = kMaxSystemCall;
      ssize_t put = ::write(fd_, in + done, want);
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

  uint64_t GetLength() override {
    struct stat info;
    if (fstat(fd_, &info) != 0) throw MakeFileException(name_, CFileException::kLength);
    return static_cast<uint64_t>(info.st_size);
  }

  void Flush() override {
    int rc;
    do {
      rc = fdatasync(fd_);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) throw MakeFileException(name_, CFileException::kFlush);
  }

 private:
  int fd_;
  std::wstring name_;
};

// Opens `path` and checks it is a regular file; -1 with `*code` set on failure.
int OpenRegular(const std::wstring& path, unsigned flags, int* code) {
  int mode = (flags & CFile::kModeReadWrite) ? O_RDWR : O_RDONLY;
  if (flags & CFile::kModeCreate) mode |= O_CREAT | O_TRUNC;
  int fd;
  do {
    fd = ::open(WideToUtf8(path).c_str(), mode | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *code = errno;
    return -1;
  }
  struct stat info;
  *code = fstat(fd, &info) != 0    ? errno
          : S_ISDIR(info.st_mode)  ? EISDIR
          : !S_ISREG(info.st_mode) ? EINVAL
                                   : 0;
  if (*code == 0 && (flags & CFile::kShareExclusive)) {
    int rc;
    do {
      rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) *code = errno;
  }
  if (*code == 0) return fd;
  ::close(fd);
  return -1;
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
      if (error) *error = CFileException(FileNameOf(path), CFileException::kOpen, ErrnoText(code));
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
};

}  // namespace

CFileException MakeFileException(const std::wstring& fileName,
                                 CFileException::Operation operation) {
  return CFileException(fileName, operation, ErrnoText(errno));
}

const bool CFile::kExclusiveKeepsOutEveryone = false;

FileSystem& RealFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}
