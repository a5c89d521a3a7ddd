// The file class of our small framework layer: one open file, addressed with 64-bit positions.
//
// Ordinary failure to open returns false; every failure of an operation on a file that is already
// open (read, write, seek, length, flush) throws CFileException, as does any operation on a closed
// file. Reads and writes retry interrupted and partial system calls, so a Write either writes every
// byte or throws, and a Read returns fewer bytes than asked only at end of file. The position is
// the file object's own: a seek costs no system call, and every read and write is one positioned
// call (or a few, for a partial one). The destructor closes the file.
//
// A CFile opens through a FileSystem (file_system.h): the real one unless another is given. The
// real backend is chosen by the build: file_posix.cpp or file_win32.cpp. Nothing above platform/
// sees an OS header.
#ifndef LINKPATCH_PLATFORM_FILE_H_
#define LINKPATCH_PLATFORM_FILE_H_

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

class FileHandle;
class FileSystem;

// A failed operation on an open file: which file, which operation, and the OS's own words.
class CFileException : public std::exception {
 public:
  // kSetLength, kRemove, kRename and kFlushFolder: the file-system seam's operations for a
  // journal; kSetMode its change of a file's mode, for a file made for the user, and
  // kCreateFolder its making of a folder (file_system.h).
  enum Operation {
    kOpen,
    kRead,
    kWrite,
    kSeek,
    kLength,
    kFlush,
    kSetLength,
    kRemove,
    kRename,
    kFlushFolder,
    kSetMode,
    kCreateFolder,
    kLastOperation = kCreateFolder
  };

  CFileException() = default;
  // `held`: an open refused only because another program holds the file for now.
  CFileException(std::wstring fileName, Operation operation, std::wstring osText,
                 bool held = false);

  // The last component of the file's path.
  const std::wstring& FileName() const { return fileName_; }
  Operation GetOperation() const { return operation_; }
  const std::wstring& OsText() const { return osText_; }
  // True when the open failed only because another program holds the file (it may be free in a
  // moment); false for every other failure.
  bool IsHeldByAnother() const { return held_; }

  // One line for the user, e.g. "Write failed on LINKDATA1.BIN: No space left on device".
  std::wstring Describe() const;
  const char* what() const noexcept override { return "file operation failed"; }

 private:
  std::wstring fileName_;
  Operation operation_ = kOpen;
  std::wstring osText_;
  bool held_ = false;
};

// The reason given for a path that is not a regular file (a folder, a FIFO, a device, a socket):
// every backend refuses to open one, without waiting on it, in these words.
extern const wchar_t kNotRegularFileText[];

// The characters that separate a path's components: '/' on POSIX systems, '/' and '\' on Windows.
extern const wchar_t kPathSeparators[];

// Builds the exception for the last OS error of the calling thread. One per backend.
CFileException MakeFileException(const std::wstring& fileName, CFileException::Operation operation);

class CFile {
 public:
  // Open flags: one access mode, one share mode, and optionally kModeCreate or kModeCreateNew.
  enum OpenFlags : unsigned {
    kModeRead = 0x0000,
    kModeReadWrite = 0x0002,
    kShareExclusive = 0x0010,  // No other opener, reader or writer, while we hold the file.
    kShareDenyWrite = 0x0020,  // Others may read meanwhile, but not write or hold it exclusively.
    kShareDenyNone = 0x0040,   // Others may read and write meanwhile.
    kModeCreate = 0x1000,      // Create the file, or empty an existing one. Without it (or
                               // kModeCreateNew), the file must exist already.
    // Create the file, which must not exist: the open fails when anything has the name already,
    // a symbolic link too, so that no two openers ever get the same new file (a temporary file's
    // name is taken so). On Windows the file may be removed while it is open (the removal of a
    // program's temporary files on an interrupt needs it).
    kModeCreateNew = 0x2000,
  };
  enum SeekPosition { kBegin = 0, kCurrent = 1, kEnd = 2 };

  // Paths of this many characters or more are refused by Open.
  static constexpr size_t kMaxPath = 260;
  // Whether a file held with kShareExclusive keeps out every other opener, as on Windows, where
  // the OS enforces sharing. On POSIX systems it is an advisory lock (kShareExclusive an exclusive
  // flock, kShareDenyWrite a shared one): it keeps out only other openers that lock (another
  // patcher, the authors' tool reading the index).
  static const bool kExclusiveKeepsOutEveryone;

  CFile();
  virtual ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Opens `path` (a file, not a folder) on the real file system.
  bool Open(const wchar_t* path, unsigned flags, CFileException* error = nullptr);
  // Opens `path` on `fileSystem`, which must outlive the open file. On failure returns false,
  // leaves the object closed and, when `error` is given, fills it in.
  virtual bool Open(FileSystem& fileSystem, const wchar_t* path, unsigned flags,
                    CFileException* error = nullptr);
  // Returns the new position from the start of the file.
  virtual uint64_t Seek(int64_t offset, SeekPosition from);
  // Reads up to `count` bytes; returns the number read, fewer only at end of file.
  virtual uint32_t Read(void* buffer, uint32_t count);
  virtual void Write(const void* buffer, uint32_t count);
  // Read and Write at `offset`, without using or moving the position (FileHandle::ReadAt).
  uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count);
  void WriteAt(uint64_t offset, const void* buffer, uint32_t count);
  virtual uint64_t GetLength();
  // Cuts the file to `length` bytes or extends it with zeros; the position stays where it was.
  virtual void SetLength(uint64_t length);
  // Makes the bytes written so far durable before anything written later.
  virtual void Flush();
  // How many names the file has (see FileHandle::GetLinkCount).
  uint32_t GetLinkCount();
  // Closes the file. A failure the OS reports only at close (a write it could not keep) throws
  // CFileException; the file is closed either way.
  virtual void Close();

  bool IsOpen() const;
  // The last component of the path, as used in messages.
  std::wstring GetFileName() const;
  // The file system the file was opened on; null while closed.
  FileSystem* GetFileSystem() const { return fileSystem_; }

 private:
  FileHandle& Handle(CFileException::Operation operation);

  std::unique_ptr<FileHandle> handle_;
  FileSystem* fileSystem_ = nullptr;
  std::wstring path_;
};

// True when the open `file` has more names than the one it was opened by (hard links): a change
// made through it changes the file under every name. Errors throw CFileException.
bool HasOtherNames(CFile& file);
// The reason an open gives for refusing to write a file that has other names.
extern const wchar_t kOtherNamesText[];

#endif  // LINKPATCH_PLATFORM_FILE_H_
