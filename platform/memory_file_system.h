// A file system held in memory, for tests: files are byte vectors under their path as given
// (no normalisation, '/' separates components), folders are the paths added as such (AddFolder,
// CreateFolder) and every prefix of a file's path. An open or a rename makes a file only in a
// folder, as a disk does; a test's own SetFile makes one anywhere.
//
// Sharing is kept as Windows keeps it: while a file is open with kShareExclusive no other open
// succeeds, and an open with kShareExclusive fails while the file is open at all. Writing through
// a handle opened read-only throws. A file removed with RemoveFile (a test's own hand) while open
// lives on for its handles; the seam's Remove and Rename refuse a file that is open, and a rename
// over one, as Windows does. FlushFolder does nothing but count. A file may
// have several names (AddLink, as a hard link does): each name opens the same bytes, and
// IsSameFile tells them one file. There are no symbolic links: ResolvedPath is the path itself. A
// file's mode is kept as one flag, executable or not; RemoveAtExit and KeepAtExit only keep the
// list, for a test to read.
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
  bool IsSameFile(const std::wstring& a, const std::wstring& b) override;
  std::wstring ResolvedPath(const std::wstring& path) override { return path; }
  bool SetExecutable(const std::wstring& path, bool executable, CFileException* error) override;
  // Whether the file at `path` was made executable (SetExecutable); false for no file.
  bool IsExecutable(const std::wstring& path) const;
  void RemoveAtExit(const std::wstring& path) override { atExit_.insert(path); }
  void KeepAtExit(const std::wstring& path) override { atExit_.erase(path); }
  bool CreateFolder(const std::wstring& path, CFileException* error) override;
  // The names that would be removed at exit.
  const std::multiset<std::wstring>& RemovedAtExit() const { return atExit_; }
  // Every file's path, in order.
  std::vector<std::wstring> Paths() const;

  // One file's bytes and who holds it; shared with the handles open on it.
  struct File {
    std::vector<uint8_t> bytes;
    int openers = 0;
    bool exclusive = false;
    uint32_t links = 1;  // its names in files_
    bool executable = false;
  };

 private:
  bool IsFolder(const std::wstring& path) const;
  // Why no file can be made at `path`: its folder is missing or is a file; null when it can.
  const wchar_t* MissingFolderOf(const std::wstring& path) const;

  std::map<std::wstring, std::shared_ptr<File>> files_;
  std::set<std::wstring> folders_;
  std::optional<uint64_t> freeSpace_;
  std::multiset<std::wstring> atExit_;
  uint64_t folderFlushes_ = 0;
};

#endif  // LINKPATCH_PLATFORM_MEMORY_FILE_SYSTEM_H_
