// The file-system seam: everything above platform/ reaches files through a FileSystem, so a test
// or a dry run can put another one underneath the code that runs for real.
//
// A FileSystem opens a file by name with CFile's access and sharing flags (creating it, or creating
// it only when the name is free), handing back a FileHandle, and tells what a name is (a regular
// file, a folder, something else, or nothing), a regular file's size, and whether two names are
// one file. A FileHandle is one open file with a position; its operations throw CFileException
// naming the file, and it closes when destroyed. CFile (file.h) wraps a handle.
//
// The real file system is one per OS (file_posix.cpp, file_win32.cpp). Beside it: the in-memory
// one (memory_file_system.h), the one that fails a chosen operation (failing_file_system.h) and
// the overlay that keeps every change to itself (overlay_file_system.h).
#ifndef LINKPATCH_PLATFORM_FILE_SYSTEM_H_
#define LINKPATCH_PLATFORM_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/file.h"

enum class FileKind { kMissing, kRegular, kFolder, kOther };

struct FileInfo {
  FileKind kind = FileKind::kMissing;
  uint64_t size = 0;  // a regular file's length; 0 for anything else
};

// One open file. Reads and writes move the position; a Read returns fewer bytes than asked only
// at the end of the file, a Write writes every byte or throws. ReadAt and WriteAt do the same at
// a given offset, without using or moving the position: one positioned call of the OS where it
// has them (pread and pwrite, ReadFile and WriteFile with an offset), never a seek and a read.
class FileHandle {
 public:
  virtual ~FileHandle() = default;
  // Returns the new position from the start of the file.
  virtual uint64_t Seek(int64_t offset, CFile::SeekPosition from) = 0;
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;
  virtual void Write(const void* buffer, uint32_t count) = 0;
  // By default a seek there, the read or write, and a seek back: every file of the seam overrides
  // them with a positioned call; a test's own handle may leave them so.
  virtual uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count);
  virtual void WriteAt(uint64_t offset, const void* buffer, uint32_t count);
  virtual uint64_t GetLength() = 0;
  // Makes the bytes written so far durable before anything written later.
  virtual void Flush() = 0;
  // Closes the file, throwing CFileException when the OS reports a failure only now (a write it
  // could not keep); the handle is closed either way. The destructor closes without a word.
  virtual void Close() {}

  // --- The names of an open file (hard links) ---------------------------------------------------
  // How many names the open file has in its file system: 1 for a file with one name, more for one
  // with hard links (each a name of the same bytes), 0 for one that has no name left (removed
  // while open, a scratch file). Errors throw CFileException (kLength).
  virtual uint32_t GetLinkCount() = 0;
  // --- end of the names of an open file ----------------------------------------------------------
  // --- For a journal: what it takes to put a file back (see FileSystem's block below). ---
  // Cuts the file to `length` bytes or extends it with zeros; the position stays where it was.
  virtual void SetLength(uint64_t length) = 0;
  // --- End of the journal's operations. ---
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens `path` (a regular file) with CFile::OpenFlags. Null on failure, with `error` (when
  // given) naming the file's last path component, the operation kOpen and the reason.
  virtual std::unique_ptr<FileHandle> Open(const std::wstring& path, unsigned flags,
                                           CFileException* error) = 0;
  virtual FileInfo GetInfo(const std::wstring& path) = 0;
  // The bytes a file in `folder` may still grow by on the disk that holds it; nothing when that
  // cannot be told (a run then goes ahead as if there were room, and reports a write that fails).
  virtual std::optional<uint64_t> FreeBytesOf(const std::wstring& folder) {
    (void)folder;
    return std::nullopt;
  }

  // --- For a journal: removing, replacing and making names durable. ---
  // Close a file before removing it, renaming it or renaming over it: on Windows (our opens never
  // share deletion) and in the memory file system an open file can be none of these. Failures carry
  // the operation kRemove, kRename or kFlushFolder and name the file (or folder) by its last path
  // component.
  //
  // Removes the regular file `path`. False on failure (a missing file among them), with `error`
  // (when given) filled in.
  virtual bool Remove(const std::wstring& path, CFileException* error) = 0;
  // Gives the regular file `from` the name `to`, replacing a regular file there in one step.
  // False on failure, with `error` (when given) filled in.
  virtual bool Rename(const std::wstring& from, const std::wstring& to, CFileException* error) = 0;
  // Makes the names created, renamed or removed in the folder `folder` (empty: the current
  // folder) durable, as Flush does for a file's bytes: fsync of the folder on POSIX systems; on
  // Windows FlushFileBuffers on the folder where the system lets us open it so, else nothing
  // (there, a rename is written through). Throws CFileException (kFlushFolder) on failure.
  virtual void FlushFolder(const std::wstring& folder) = 0;
  // --- End of the journal's operations. ---

  // --- For a file made for the user (output_file.h): its place, its mode, its temporary name. ---
  // True when `a` and `b` both name an existing file and it is one file, whatever the names (hard
  // links, symbolic links followed): the same device and inode on POSIX systems, the same volume
  // and file index on Windows. False when either names nothing or it cannot be told.
  virtual bool IsSameFile(const std::wstring& a, const std::wstring& b) = 0;
  // The path of the file `path` names once symbolic links are followed, as the OS gives it (an
  // absolute path), so that a file can be replaced where it really lies and a link to it stays;
  // `path` itself when it names nothing or cannot be followed.
  virtual std::wstring ResolvedPath(const std::wstring& path) = 0;
  // Gives the regular file `path` the mode of a file made for the user, whatever the umask:
  // readable by all and writable by its owner (rw-r--r--), and executable by all when
  // `executable` (rwxr-xr-x). Nothing is done on Windows, where a program is told by its name.
  // False on failure, with `error` (kSetMode, naming the file) when given.
  virtual bool SetExecutable(const std::wstring& path, bool executable, CFileException* error) = 0;
  // From now until KeepAtExit(path), the file `path` is removed when the program exits (main
  // returns, or std::exit) or is interrupted (SIGINT or SIGTERM; on Windows Ctrl+C, Ctrl+Break or
  // its console closing), before it ends as the interrupt would end it: for a temporary file the
  // program created itself (kModeCreateNew) and renames into place or removes once done. The real
  // file systems keep a few dozen such names at once (a name beyond them is left to the program's
  // own removal); the others keep the list to themselves.
  virtual void RemoveAtExit(const std::wstring& path) = 0;
  // `path` is no longer removed at exit: it was renamed into place, or removed already.
  virtual void KeepAtExit(const std::wstring& path) = 0;
  // Makes the folder `path` and those of its parents that are missing; true when `path` is a
  // folder afterwards (made now or before). False on failure (a file in the way among them),
  // with `error` (kCreateFolder, naming the folder) when given.
  virtual bool CreateFolder(const std::wstring& path, CFileException* error) = 0;
  // --- End of the operations for a file made for the user. ---
};

// The OS's own file system, for the whole process.
FileSystem& RealFileSystem();

// A new empty file for bytes a program keeps aside while it runs (an overlay's writes, say), open
// for reading and writing, in the system's temporary folder (TMPDIR or /tmp; on Windows the
// user's temporary folder). No name reaches it once it is open, and it is gone when its handle is
// closed, however the program ends. Null on failure, with `error` (when given).
std::unique_ptr<FileHandle> OpenScratchFile(CFileException* error);

// The last component of `path`, as used in messages ("LINKDATA1.BIN").
std::wstring FileNameOf(const std::wstring& path);

#endif  // LINKPATCH_PLATFORM_FILE_SYSTEM_H_
