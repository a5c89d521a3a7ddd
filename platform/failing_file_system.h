// A file system that passes everything to another one and fails a chosen operation: the Nth open,
// read (Read or ReadAt), write (Write or WriteAt), seek, size query, flush, resize, remove, rename,
// folder flush, mode change or folder creation (counted from 1 over every file, in the order they
// happen) fails with a chosen reason, as the OS would report it. A failed open, remove, rename,
// mode change or folder creation returns false, as the seam says; every other failed operation
// throws CFileException naming the file, before the operation reaches the file underneath. Queries
// pass through uncounted, being no operation on a file's bytes or names: a file's names
// (GetLinkCount), whether two names are one file, where a link leads; and so does the list of files
// removed at exit.
//
// With no failure chosen it only counts, so a test can first learn how many operations of each
// kind a clean run makes and then fail each of them in turn.
#ifndef LINKPATCH_PLATFORM_FAILING_FILE_SYSTEM_H_
#define LINKPATCH_PLATFORM_FAILING_FILE_SYSTEM_H_

#include <cstdint>
#include <string>

#include "platform/forwarding_file_system.h"

class FailingFileSystem : public ForwardingFileSystem {
 public:
  static constexpr int kOperations = CFileException::kLastOperation + 1;

  explicit FailingFileSystem(FileSystem& base) : ForwardingFileSystem(base) {}

  // Makes the `nth` operation of kind `operation` fail with `reason`; 0 fails nothing. `held`: an
  // open fails as one that another program holds the file for now.
  void FailAt(CFileException::Operation operation, uint64_t nth, std::wstring reason,
              bool held = false);
  // The chosen operation stops the program instead, as a crash or a power loss would: it throws
  // Crash, which no code of ours catches, before the operation reaches the file underneath.
  struct Crash {};
  void CrashAt(CFileException::Operation operation, uint64_t nth) {
    FailAt(operation, nth, L"");
    crash_ = true;
  }

  // The operations of kind `operation` begun so far, the failed one included.
  uint64_t Count(CFileException::Operation operation) const { return counts_[operation]; }
  // The last component of the path the chosen operation failed on; empty while none failed.
  const std::wstring& FailedFileName() const { return failedFileName_; }

  std::unique_ptr<FileHandle> Open(const std::wstring& path, unsigned flags,
                                   CFileException* error) override;
  bool Remove(const std::wstring& path, CFileException* error) override;
  bool Rename(const std::wstring& from, const std::wstring& to, CFileException* error) override;
  void FlushFolder(const std::wstring& folder) override;
  bool SetExecutable(const std::wstring& path, bool executable, CFileException* error) override;
  bool CreateFolder(const std::wstring& path, CFileException* error) override;

  // Counts one operation of kind `operation`; true when it is the one to fail, with `*error`
  // filled in for `fileName`.
  bool Fails(CFileException::Operation operation, const std::wstring& fileName,
             CFileException* error);

 private:
  uint64_t counts_[kOperations] = {};
  CFileException::Operation failOperation_ = CFileException::kOpen;
  uint64_t failAt_ = 0;
  std::wstring reason_;
  bool held_ = false;
  bool crash_ = false;
  std::wstring failedFileName_;
};

#endif  // LINKPATCH_PLATFORM_FAILING_FILE_SYSTEM_H_
