// A file system that passes every call to another one: the base of those that change a few calls
// and pass the rest through (the failing file system, the held one, the tests' own). A class
// deriving from it overrides what it changes and reaches the file system underneath as `base_`.
#ifndef LINKPATCH_PLATFORM_FORWARDING_FILE_SYSTEM_H_
#define LINKPATCH_PLATFORM_FORWARDING_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_system.h"

class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& base) : base_(base) {}

  std::unique_ptr<FileHandle> Open(const std::wstring& path, unsigned flags,
                                   CFileException* error) override {
    return base_.Open(path, flags, error);
  }
  FileInfo GetInfo(const std::wstring& path) override { return base_.GetInfo(path); }
  std::optional<uint64_t> FreeBytesOf(const std::wstring& folder) override {
    return base_.FreeBytesOf(folder);
  }
  bool Remove(const std::wstring& path, CFileException* error) override {
    return base_.Remove(path, error);
  }
  bool Rename(const std::wstring& from, const std::wstring& to, CFileException* error) override {
    return base_.Rename(from, to, error);
  }
  void FlushFolder(const std::wstring& folder) override { base_.FlushFolder(folder); }
  bool IsSameFile(const std::wstring& a, const std::wstring& b) override {
    return base_.IsSameFile(a, b);
  }
  std::wstring ResolvedPath(const std::wstring& path) override { return base_.ResolvedPath(path); }
  bool SetExecutable(const std::wstring& path, bool executable, CFileException* error) override {
    return base_.SetExecutable(path, executable, error);
  }
  void RemoveAtExit(const std::wstring& path) override { base_.RemoveAtExit(path); }
  void KeepAtExit(const std::wstring& path) override { base_.KeepAtExit(path); }
  bool CreateFolder(const std::wstring& path, CFileException* error) override {
    return base_.CreateFolder(path, error);
  }

 protected:
  FileSystem& base_;
};

#endif  // LINKPATCH_PLATFORM_FORWARDING_FILE_SYSTEM_H_
