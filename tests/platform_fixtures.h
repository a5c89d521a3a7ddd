// Fixtures of the platform layer's tests: temporary folders on the disk, whole files read and
// written with the standard library (not with the file class the tests prove), and a scratch file
// on a disk that fills up.
#ifndef LINKPATCH_TESTS_PLATFORM_FIXTURES_H_
#define LINKPATCH_TESTS_PLATFORM_FIXTURES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

using Bytes = std::vector<uint8_t>;

// A fresh empty folder under the system's temporary folder.
std::string MakeTempFolder(const std::string& tag);
void RemoveFolder(const std::string& path);

// The bytes of the file at `path`; throws std::runtime_error when it cannot be read.
Bytes ReadTestFile(const std::string& path);
// Creates or empties `path` and writes `bytes` to it; throws std::runtime_error on failure.
void WriteTestFile(const std::string& path, const Bytes& bytes);

// A file on a disk that fills up after `room` bytes: the write that finds no more room writes what
// fits and fails, as the OS reports it, and so does every later one.
class FillingFile : public FileHandle {
 public:
  FillingFile(std::unique_ptr<FileHandle> base, uint64_t room)
      : base_(std::move(base)), room_(room) {}

  uint64_t Seek(int64_t offset, CFile::SeekPosition from) override {
    return base_->Seek(offset, from);
  }
  uint32_t Read(void* buffer, uint32_t count) override { return base_->Read(buffer, count); }
  void Write(const void* buffer, uint32_t count) override;
  uint64_t GetLength() override { return base_->GetLength(); }
  void Flush() override { base_->Flush(); }
  uint32_t GetLinkCount() override { return base_->GetLinkCount(); }
  void SetLength(uint64_t length) override { base_->SetLength(length); }

 private:
  std::unique_ptr<FileHandle> base_;
  uint64_t room_;
};

#endif  // LINKPATCH_TESTS_PLATFORM_FIXTURES_H_
