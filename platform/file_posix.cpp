// POSIX backend of the file class.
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

#include "platform/file.h"
#include "platform/utf8.h"

static_assert(sizeof(off_t) == 8, "the build must use 64-bit file offsets");

namespace {

constexpr intptr_t kClosed = -1;

// Some systems cap one read() or write() well below 4 GiB; larger requests are split anyway.
constexpr size_t kMaxSystemCall = 1u << 30;

std::wstring ErrnoText(int error) {
  return Utf8ToWide(strerror(error));
}

}  // namespace

CFileException MakeFileException(const std::wstring& fileName,
                                 CFileException::Operation operation) {
  return CFileException(fileName, operation, ErrnoText(errno));
}

const bool CFile::kExclusiveKeepsOutEveryone = false;

CFile::CFile() : handle_(kClosed) {}

CFile::~CFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

bool CFile::IsOpen() const {
  return handle_ != kClosed;
}

bool CFile::Open(const wchar_t* path, unsigned flags, CFileException* error) {
  if (handle_ != kClosed) Close();
  path_ = path ? path : L"";
  auto fail = [&](int code) {
    if (error) *error = CFileException(GetFileName(), CFileException::kOpen, ErrnoText(code));
    return false;
  };
  if (path_.empty()) return fail(ENOENT);
  if (path_.size() >= kMaxPath) return fail(ENAMETOOLONG);

  int mode = (flags & kModeReadWrite) ? O_RDWR : O_RDONLY;
  if (flags & kModeCreate) mode |= O_CREAT | O_TRUNC;
  int fd;
  do {
    fd = ::open(WideToUtf8(path_).c_str(), mode | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno);

  struct stat info;
  if (fstat(fd, &info) != 0) {
    int code = errno;
    ::close(fd);
    return fail(code);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  }
  if (flags & kShareExclusive) {
    int rc;
    do {
      rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      int code = errno;
      ::close(fd);
      return fail(code);
    }
  }
  handle_ = fd;
  return true;
}

uint64_t CFile::Seek(int64_t offset, SeekPosition from) {
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t position = lseek(static_cast<int>(handle_), offset, kWhence[from]);
  if (position < 0) throw MakeFileException(GetFileName(), CFileException::kSeek);
  return static_cast<uint64_t>(position);
}

uint32_t CFile::Read(void* buffer, uint32_t count) {
  char* out = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    size_t want = count - done;
    if (want > kMaxSystemCall) want = kMaxSystemCall;
    ssize_t got = ::read(static_cast<int>(handle_), out + done, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw MakeFileException(GetFileName(), CFileException::kRead);
    }
    if (got == 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

void CFile::Write(const void* buffer, uint32_t count) {
  const char* in = static_cast<const char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    size_t want = count - done;
    if (want > kMaxSystemCall) want = kMaxSystemCall;
    ssize_t put = ::write(static_cast<int>(handle_), in + done, want);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw MakeFileException(GetFileName(), CFileException::kWrite);
    }
    if (put == 0) {
      errno = ENOSPC;
      throw MakeFileException(GetFileName(), CFileException::kWrite);
    }
    done += static_cast<uint32_t>(put);
  }
}

uint64_t CFile::GetLength() {
  struct stat info;
  if (fstat(static_cast<int>(handle_), &info) != 0)
    throw MakeFileException(GetFileName(), CFileException::kLength);
  return static_cast<uint64_t>(info.st_size);
}

void CFile::Flush() {
  int rc;
  do {
    rc = fdatasync(static_cast<int>(handle_));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw MakeFileException(GetFileName(), CFileException::kFlush);
}

void CFile::Close() {
  if (handle_ == kClosed) return;
  // Not retried on EINTR: on Linux the descriptor is gone either way, and EINTR says nothing
  // about the bytes.
  int rc = ::close(static_cast<int>(handle_));
  handle_ = kClosed;
  if (rc != 0 && errno != EINTR) throw MakeFileException(GetFileName(), CFileException::kFlush);
}

void FlushFolder(const std::wstring& path) {
  std::string name = WideToUtf8(path);
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw MakeFileException(path, CFileException::kFlush);
  int rc;
  do {
    rc = fsync(fd);
  } while (rc != 0 && errno == EINTR);
  int code = errno;
  ::close(fd);
  errno = code;
  if (rc != 0) throw MakeFileException(path, CFileException::kFlush);
}
