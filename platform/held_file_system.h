// A file system that keeps chosen files open for as long as it lives, and hands out every later
// open of one of them as a view of that one open file.
//
// A run holds the archives and the index with the access and sharing it needs (read-write,
// unshared) from its plan to its last write: no other patcher or tool can open them in between,
// and both the plan (through an overlay laid over this) and the writes see the very files that
// are held. A view has a position of its own; it reads, writes, flushes and tells the length of
// the held file. Any other path passes through to the file system underneath.
#ifndef LINKPATCH_PLATFORM_HELD_FILE_SYSTEM_H_
#define LINKPATCH_PLATFORM_HELD_FILE_SYSTEM_H_

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/forwarding_file_system.h"

class HeldFileSystem : public ForwardingFileSystem {
 public:
  explicit HeldFileSystem(FileSystem& base) : ForwardingFileSystem(base) {}

  // Opens `path` on the file system underneath with `flags` (waiting a moment while another
  // program holds it, see held_file.h) and keeps it open. False, with `error` when given, when it
  // cannot be opened. Holding a path already held does nothing and succeeds.
  bool Hold(const std::wstring& path, unsigned flags, CFileException* error);

  // A view of a held file (kModeCreate is refused for it: a held file is never emptied); any
  // other path is opened underneath.
  std::unique_ptr<FileHandle> Open(const std::wstring& path, unsigned flags,
                                   CFileException* error) override;
  FileInfo GetInfo(const std::wstring& path) override;
  // A held file is neither removed nor renamed, nor replaced by a rename; any other passes
  // through.
  bool Remove(const std::wstring& path, CFileException* error) override;
  bool Rename(const std::wstring& from, const std::wstring& to, CFileException* error) override;
  // Asked underneath: a held file is the file there.
  // A held file's mode is not changed; any other passes through.
  bool SetExecutable(const std::wstring& path, bool executable, CFileException* error) override;

  // The held file itself; null for a path not held.
  FileHandle* Held(const std::wstring& path);

 private:
  std::map<std::wstring, std::unique_ptr<FileHandle>> held_;
};

#endif  // LINKPATCH_PLATFORM_HELD_FILE_SYSTEM_H_
