// A file system laid over another that keeps every change to itself: reads pass through to the
// file system underneath, writes (in place, past the end, or into a file created or emptied with
// kModeCreate) are kept per file, and nothing reaches the files underneath, which are only ever
// opened read-only: shared with other readers but no writer when no sharing is asked for, else
// with the sharing asked for.
//
// A file's overlaid bytes are its bytes underneath (as long as it was at its first open here, or
// none once emptied), with every write laid over them in order, and zeros in a gap a write left
// past the end. Each open sees the same overlaid file. Flush does nothing. A file's names
// (GetLinkCount) are those of the file underneath, so a run over the overlay refuses what it
// would refuse on the files themselves; a file emptied or made here has one.
//
// Resizing, removing and renaming are kept here too: a file cut and extended again reads zeros
// past the cut; a removed name is missing here (handles already open keep what they had, as on
// a POSIX disk) until a kModeCreate open makes it again; a renamed file reads the bytes
// underneath its old name. FlushFolder does nothing. kModeCreateNew fails on a name that holds
// a file here (or underneath, unless removed here), and otherwise creates as kModeCreate does.
//
// Two names are one file (IsSameFile) when they share their state here, or lead to one file
// underneath (a renamed file's old name); a file made here is no file underneath. Links are
// followed underneath (ResolvedPath). Modes are not kept: SetExecutable only checks that the file
// is there. Nothing made here is the OS's to remove at exit: RemoveAtExit does nothing. Nor are
// folders made: CreateFolder only checks that the folder is there.
//
// The bytes written are kept in a store: memory, or a scratch file (OpenScratchFile) for a run
// whose writes may be large, so that they cost disk and memory holds only where each lies. A
// scratch file that fails a write (its disk full, say) keeps the bytes it took, and the rest go to
// memory: a full temporary folder costs memory, never the run. The store only grows: bytes
// written over are not given back until the overlay is gone.
//
// After a run over it, the overlay answers what the run changed: which files, which byte ranges
// of each, and the bytes as the run left them.
#ifndef LINKPATCH_PLATFORM_OVERLAY_FILE_SYSTEM_H_
#define LINKPATCH_PLATFORM_OVERLAY_FILE_SYSTEM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
};

class OverlayFileSystem : public FileSystem {
 public:
  // Keeps the written bytes in memory, or in `store` when one is given.
  explicit OverlayFileSystem(FileSystem& base, std::unique_ptr<FileHandle> store = nullptr);
  ~OverlayFileSystem() override;

  std::unique_ptr<FileHandle> Open(const std::wstring& path, unsigned flags,
                                   CFileException* error) override;
  // A file opened here: a regular file of its overlaid length; anything else: as underneath.
  FileInfo GetInfo(const std::wstring& path) override;
  // The disk underneath's: a dry run over the overlay foresees the real run's room.
  std::optional<uint64_t> FreeBytesOf(const std::wstring& folder) override {
    return base_.FreeBytesOf(folder);
  }

  bool Remove(const std::wstring& path, CFileException* error) override;
  bool Rename(const std::wstring& from, const std::wstring& to, CFileException* error) override;
  void FlushFolder(const std::wstring&) override {}
  bool IsSameFile(const std::wstring& a, const std::wstring& b) override;
  std::wstring ResolvedPath(const std::wstring& path) override { return base_.ResolvedPath(path); }
  bool SetExecutable(const std::wstring& path, bool executable, CFileException* error) override;
  void RemoveAtExit(const std::wstring&) override {}
  void KeepAtExit(const std::wstring&) override {}
  // No folder is made here: true only where a folder is there already (GetInfo).
  bool CreateFolder(const std::wstring& path, CFileException* error) override;

  // The paths written to, created, resized, removed or renamed (either name), as they were
  // given, in order of their names.
  std::vector<std::wstring> ChangedFiles() const;
  // The ranges of `path` written to, in order, touching ranges merged; none for a file never
  // written. A file emptied by kModeCreate has lost everything outside them.
  std::vector<ByteRange> WrittenRanges(const std::wstring& path) const;
  // `length` overlaid bytes of `path` from `offset`, fewer at its end. Opens the file read-only
  // and shared, so it fails (returns false) like any open; read errors throw CFileException.
  bool ReadBytes(const std::wstring& path, uint64_t offset, uint32_t length,
                 std::vector<uint8_t>* bytes);

  class Store;
  // One file's overlaid state, shared by its open handles.
  struct File {
    bool emptied = false;     // kModeCreate: no byte of the file underneath is seen
    uint64_t baseLength = 0;  // the file underneath at the first open
    uint64_t length = 0;
    // Where the written bytes of the file lie in the store: for each written piece (by its offset
    // in the file; disjoint), its place in the store and its length.
    struct Piece {
      uint64_t stored = 0;
      uint64_t length = 0;
    };
    std::map<uint64_t, Piece> written;
    bool removed = false;     // the name is missing here
    bool resized = false;     // SetLength was called
    std::wstring underneath;  // the name underneath whose bytes are seen, when renamed here

    // Appends `bytes` to `store` and lays them over [position, position + count).
    void Put(Store& store, uint64_t position, const uint8_t* bytes, uint32_t count);
    // Lays the written bytes of [position, position + count) over `out`, whose first `filled`
    // bytes hold the file's bytes underneath; the rest of it that no written byte covers is
    // zeroed.
    void Overlay(Store& store, uint64_t position, uint8_t* out, uint32_t count,
                 uint32_t filled) const;
    // True when written pieces cover every byte of [position, position + count).
    bool Covers(uint64_t position, uint32_t count) const;
    // Cuts the file to `newLength` or extends it with zeros.
    void SetLength(uint64_t newLength);
  };

 private:
  // The state of `path` for a remove or a rename: kept here already, or made for the regular
  // file underneath; null (with `*reason`) when there is no file by that name.
  std::shared_ptr<File> ExistingFile(const std::wstring& path, const wchar_t** reason);

  FileSystem& base_;
  std::shared_ptr<Store> store_;
  std::map<std::wstring, std::shared_ptr<File>> files_;
};

#endif  // LINKPATCH_PLATFORM_OVERLAY_FILE_SYSTEM_H_
