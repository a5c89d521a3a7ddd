/*
 * Reads and writes whole files in pieces, so that lengths beyond 32 bits fit the 32-bit counts
 * passed to CFile. The overloads without a FileSystem pass on the real one.
 */
#include "authoring/file_bytes.h"

#include <algorithm>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/utf8.h"

namespace {

// At 1 GiB a piece, a file of 2.5 GiB takes three calls: 1, 1 and 0.5 GiB. An empty file takes
// none.
constexpr uint64_t kPiece = 1u << 30;

void OpenOrThrow(FileSystem& files, CFile* file, const std::string& path, unsigned flags) {
  // Open reports failure by its return value and fills in `error`; this turns that into an
  // exception.
  CFileException error;
  if (!file->Open(files, Utf8ToWide(path).c_str(), flags, &error)) throw error;
}

}  // namespace

Bytes ReadFileBytes(const std::string& path) {
  return ReadFileBytes(RealFileSystem(), path);
}

Bytes ReadFileBytes(FileSystem& files, const std::string& path) {
  CFile file;
  OpenOrThrow(files, &file, path, CFile::kModeRead | CFile::kShareDenyNone);
  uint64_t length = file.GetLength();
  Bytes bytes(length);
  for (uint64_t done = 0; done < length;) {
    uint32_t piece = static_cast<uint32_t>(std::min(length - done, kPiece));
    // A short read throws, since the rest of the buffer would otherwise pass for zeros in the
    // file.
    if (file.Read(bytes.data() + done, piece) != piece)
      throw CFileException(file.GetFileName(), CFileException::kRead, L"file ends early");
    done += piece;
  }
  return bytes;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  WriteFileBytes(RealFileSystem(), path, bytes);
}

void WriteFileBytes(FileSystem& files, const std::string& path, const Bytes& bytes) {
  CFile file;
  OpenOrThrow(files, &file, path,
              CFile::kModeReadWrite | CFile::kModeCreate | CFile::kShareDenyNone);
  for (uint64_t done = 0; done < bytes.size();) {
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(bytes.size() - done, kPiece));
    file.Write(bytes.data() + done, piece);
    done += piece;
  }
}
