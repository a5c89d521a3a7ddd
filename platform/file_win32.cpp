// Win32 backend of the file class.
//
// Sharing is the OS's own: "no sharing" opens with a share mode of 0, so while we hold a file no
// other process can open it at all, and we cannot open one that another process holds open.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/file.h"

namespace {

const intptr_t kClosed = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);

// ReadFile and WriteFile take 32-bit counts; pieces of 1 GiB keep each call well inside them.
constexpr DWORD kMaxSystemCall = 1u << 30;

HANDLE AsHandle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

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

}  // namespace

CFileException MakeFileException(const std::wstring& fileName,
                                 CFileException::Operation operation) {
  return CFileException(fileName, operation, SystemErrorText(GetLastError()));
}

const bool CFile::kExclusiveKeepsOutEveryone = true;

CFile::CFile() : handle_(kClosed) {}

CFile::~CFile() {
  if (handle_ != kClosed) CloseHandle(AsHandle(handle_));
}

bool CFile::IsOpen() const {
  return handle_ != kClosed;
}

bool CFile::Open(const wchar_t* path, unsigned flags, CFileException* error) {
  if (handle_ != kClosed) Close();
  path_ = path ? path : L"";
  auto fail = [&](DWORD code) {
    if (error) *error = CFileException(GetFileName(), CFileException::kOpen, SystemErrorText(code));
    return false;
  };
  if (path_.empty()) return fail(ERROR_FILE_NOT_FOUND);
  if (path_.size() >= kMaxPath) return fail(ERROR_FILENAME_EXCED_RANGE);

  DWORD access = (flags & kModeReadWrite) ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  DWORD share = (flags & kShareExclusive) ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD disposition = (flags & kModeCreate) ? CREATE_ALWAYS : OPEN_EXISTING;
  HANDLE handle = CreateFileW(path_.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(GetLastError());
  if (!IsPlainFile(handle)) {
    CloseHandle(handle);
    return fail(ERROR_ACCESS_DENIED);
  }
  handle_ = reinterpret_cast<intptr_t>(handle);
  return true;
}

uint64_t CFile::Seek(int64_t offset, SeekPosition from) {
  static const DWORD kMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(AsHandle(handle_), distance, &position, kMethod[from]))
    throw MakeFileException(GetFileName(), CFileException::kSeek);
  return static_cast<uint64_t>(position.QuadPart);
}

uint32_t CFile::Read(void* buffer, uint32_t count) {
  char* out = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    DWORD want = count - done;
    if (want > kMaxSystemCall) want = kMaxSystemCall;
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), out + done, want, &got, nullptr))
      throw MakeFileException(GetFileName(), CFileException::kRead);
    if (got == 0) break;
    done += got;
  }
  return done;
}

void CFile::Write(const void* buffer, uint32_t count) {
  const char* in = static_cast<const char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    DWORD want = count - done;
    if (want > kMaxSystemCall) want = kMaxSystemCall;
    DWORD put = 0;
    if (!WriteFile(AsHandle(handle_), in + done, want, &put, nullptr))
      throw MakeFileException(GetFileName(), CFileException::kWrite);
    if (put == 0) {
      SetLastError(ERROR_DISK_FULL);
      throw MakeFileException(GetFileName(), CFileException::kWrite);
    }
    done += put;
  }
}

uint64_t CFile::GetLength() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(handle_), &size))
    throw MakeFileException(GetFileName(), CFileException::kLength);
  return static_cast<uint64_t>(size.QuadPart);
}

void CFile::Flush() {
  if (!FlushFileBuffers(AsHandle(handle_)))
    throw MakeFileException(GetFileName(), CFileException::kFlush);
}

void CFile::Close() {
  if (handle_ == kClosed) return;
  BOOL closed = CloseHandle(AsHandle(handle_));
  handle_ = kClosed;
  if (!closed) throw MakeFileException(GetFileName(), CFileException::kFlush);
}

void FlushFolder(const std::wstring&) {}
