// A file system held in memory, for tests: files are byte vectors under their path as given
// (no normalisation, '/' separates components), folders are the paths added as such and every
// prefix of a file's path.
//
// Sharing is kept as Windows keeps it: while a file is open with kShareExclusive no other open
// succeeds, and an open with kShareExclusive fails while the file is open at all. Writing through
// a handle opened read-only throws. A file removed with RemoveFile (a test's own hand) while open
// lives on for its handles; the seam's Remove and Rename refuse a file that is open, and a rename
// over one, as Windows does. FlushFolder does nothing but count. A file may
// have several names (AddLink, as a hard link does): each name opens the same bytes.
#ifndef LINKPATCH_PLATFORM_MEMORY_FILE_SYSTEM_H_
#define LINKPATCH_PLATFORM_MEMORY_FILE_SYSTEM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

class MemoryFileSystem : public FileSystem {
 public:
  // Creates or replaces the file at `path`.
  void SetFile(const std::wstring& path, std::vector<uint8_t> bytes);
  // The file's bytes; nothing when there is no file at `path`.
  std::optional<std::vector<uint8_t>> GetFile(const std::wstring& path) const;
  // Removes the name `path`; the file lives on under its other names and for its open handles.
  void RemoveFile(const std::wstring& path);
  // Gives the file at `existing` the further name `path` (a hard link); false when there is no
  // file at `existing` or something is at `path` already.
  bool AddLink(const std::wstring& existing, const std::wstring& path);
  void AddFolder(const std::wstring& path);

  std::unique_ptr<FileHandle> Open(const std::wstring& path, unsigned flags,
                                   CFileException* error) override;
  FileInfo GetInfo(const std::wstring& path) override;
  // Unknown (nothing) unless set: a test's stand-in for a disk with that much room.
  std::optional<uint64_t> FreeBytesOf(const std::wstring&) override { return freeSpace_; }
  void SetFreeSpace(std::optional<uint64_t> bytes) { freeSpace_ = bytes; }
  bool Remove(const std::wstring& path, CFileException* error) override;
  bool Rename(const std::wstring& from, const std::wstring& to, CFileException* error) override;
  void FlushFolder(const std::wstring& folder) override;
  // The FlushFolder calls so far.
  uint64_t FolderFlushes() const { return folderFlushes_; }

  // One file's bytes and who holds it; shared with the handles open on it.
  struct File {
    std::vector<uint8_t> bytes;
    int openers = 0;
    bool exclusive = false;
    uint32_t links = 1;  // its names in files_
  };

 private:
  bool IsFolder(const std::wstring& path) const;

  std::map<std::wstring, std::shared_ptr<File>> files_;
  std::set<std::wstring> folders_;
  std::optional<uint64_t> freeSpace_;
  uint64_t folderFlushes_ = 0;
};

#endif  // LINKPATCH_PLATFORM_MEMORY_FILE_SYSTEM_H_
