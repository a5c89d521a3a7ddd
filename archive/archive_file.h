// The archive object: one open LINKDATAn.BIN together with its section of the shared index.
//
// The index file LINKDATA.idx (layout in index_entry.h) lies beside the archives and describes
// the entries of all four, section after section. Opening LINKDATA<s>.BIN (s = 0..3, any letter
// case in ".bin") loads section s of it; an entry's number is its position inside the section,
// its position in the index file is GetSectionBase() + that number. The index is opened on the
// file system the archive was opened on.
//
// An entry number at or beyond GetEntryCount() reads as an empty entry: the entry operations
// answer offset 0, sizes 0 and not compressed for it themselves, so no caller tests the number
// first. They hand out the low 32 bits of the index's 64-bit fields; IsEntryAddressable() tells
// whether those are the whole value, and nothing may be read or written for an entry where they
// are not.
//
// Each operation lives in the file named for it: Open and the entry operations in
// archive_file.cpp, ReadEntry and ReadEntryStart in read_entry.cpp, ExpandEntry and new content
// in entry_expansion.cpp (layout and crash order in entry_expansion.h).
//
// Entry 0 starts the section: its offset 0 is what marks, in the index, where the section begins,
// so it is never moved. An entry lies inside its archive when its stored bytes end within the
// archive as it was opened (bytes appended since then belong to the copies ExpandEntry made).
#ifndef LINKPATCH_ARCHIVE_ARCHIVE_FILE_H_
#define LINKPATCH_ARCHIVE_ARCHIVE_FILE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/entry_expansion.h"
#include "archive/index_entry.h"
#include "platform/file.h"

// Entry sizes that GetEntrySize reports as 0 (compared with the whole 64-bit size).
constexpr uint64_t kIgnoredSizes[] = {0xF0170000, 0x706DAA00, 0x8CA6C600, 0x14500000,
                                      0x38001000, 0x38002000, 0x004F0100};

// True when the last characters of `text` equal `suffix`, ignoring the case of A-Z only. False
// when either is null or empty or `text` is shorter.
bool EndsWithNoCase(const wchar_t* text, const wchar_t* suffix);

// The index file's records as one read of it gave them (after the flag rule, see Open), with its
// section starts: shared, unchanged, by the archive objects opened from it, each of which keeps a
// copy of its own section (which its expansions change). An image stands for the index only while
// nothing has written the index since it was read.
struct IndexImage {
  std::wstring path;  // the index file it was read from
  std::unique_ptr<uint8_t[]> records;
  uint32_t count = 0;  // records
  std::vector<uint32_t> sectionStarts;
};

class CZEPHFile_BIN_TQ4 : public CFile {
 public:
  CZEPHFile_BIN_TQ4();
  ~CZEPHFile_BIN_TQ4() override;

  using CFile::Open;
  // Opens the archive with `flags`, then reads the index beside it (read-only, one read; unshared
  // when `flags` hold the archive unshared, else shared with other readers but no writer) and
  // keeps this archive's section. Fails, leaving the archive closed, when the archive or the index
  // cannot be opened (`error`, when given, then names the file that could not), the name does not
  // end in 0.bin .. 3.bin, or the index has too few sections. Opened for writing (kModeReadWrite),
  // it also fails when the archive or the index has other names (HasOtherNames in file.h): a write
  // through one name would change the file under all of them, a backup made of hard links too;
  // `error` then names that file, with kOtherNamesText as the reason.
  //
  // The flag rule: in memory, the compressed flag of a record whose size is 0 is cleared, except
  // on the records that start a section (offset 0); the index file itself is not changed. Such an
  // entry then reads as plain bytes of its stored size.
  bool Open(FileSystem& fileSystem, const wchar_t* path, unsigned flags,
            CFileException* error = nullptr) override;
  // Opens as above, but takes the index's records from `index` (the image another archive object
  // read, SharedIndex) instead of reading them again, when it is the image of this archive's
  // index and the index still has its length; the index is opened and judged all the same. Null
  // reads the index.
  bool Open(FileSystem& fileSystem, const wchar_t* path, unsigned flags,
            std::shared_ptr<const IndexImage> index, CFileException* error = nullptr);
  // The index as Open read it or was given it, for the other archives of the folder; null while
  // closed.
  const std::shared_ptr<const IndexImage>& SharedIndex() const { return index_; }
  // Lets the image go once no other archive is to be opened from it (SharedIndex is null then);
  // the archive keeps its own section.
  void ForgetSharedIndex() { index_.reset(); }

  uint32_t GetEntryOffset(uint32_t n) const;
  // 0 when the entry is compressed and GetEntrySize(n) is 0; else the stored size.
  uint32_t GetEntryStoredSize(uint32_t n) const;
  // 0 when the 64-bit size is one of kIgnoredSizes; else the size.
  uint32_t GetEntrySize(uint32_t n) const;
  bool IsEntryCompressed(uint32_t n) const;

  // True when the entry's offset, stored size and end (and, for a compressed entry, its size) all
  // fit in 32 bits, so the values above are the whole truth.
  bool IsEntryAddressable(uint32_t n) const;
  // True for the entry that starts the section (entry 0), which is never expanded.
  static bool StartsSection(uint32_t n) { return n == 0; }
  // True when entry n's stored bytes (GetEntryOffset, GetEntryStoredSize) end within the archive's
  // length at Open, or entry n is a copy that ExpandEntry appended since. Nothing may be read or
  // written for an entry that does not.
  bool LiesInsideArchive(uint32_t n) const;

  // The entry's bytes: stored bytes as they are, or a compressed entry decoded into GetEntrySize
  // bytes (none for an entry beyond the section). Nothing when the entry does not lie below 4 GiB,
  // its stored bytes run past the archive's end or cannot all be read, or it cannot be decoded
  // (see chunked_reader.h); the stored bytes are allocated only once they are known to lie inside
  // the archive. Read errors throw CFileException.
  std::optional<std::vector<uint8_t>> ReadEntry(uint32_t n);
  // The first `count` bytes of the entry's content (fewer when the entry is shorter), read without
  // the rest: a compressed entry's are decoded from as many of its first chunks as they need, which
  // are not checked to their end, so ReadEntry may still refuse the entry. Nothing when n is out of
  // range or those bytes cannot be read or decoded. Read errors throw CFileException.
  std::optional<std::vector<uint8_t>> ReadEntryStart(uint32_t n, uint32_t count);

  // Turns compressed entry n into an uncompressed copy appended to the archive on a 2048-byte
  // boundary, and points entry n's record in the index file at it. True when done or when the
  // entry was not compressed; false, with nothing written, when n is out of range or starts the
  // section, the entry does not lie inside the archive or cannot be decoded, the copy would not
  // lie below 4 GiB, or the index cannot be opened for writing (or has other names, see
  // HasOtherNames in file.h). Write errors throw CFileException. See entry_expansion.h.
  bool ExpandEntry(uint32_t n);
  // Points entry n at `size` bytes of new content, appended to the archive on a 2048-byte boundary
  // exactly as ExpandEntry appends a copy (zero fill before and after): `write` is called with
  // the archive positioned where the content goes and must write exactly `size` bytes there.
  // Entry n's index record then says offset, size and stored size of the new content, not
  // compressed. False, with nothing written, when n is out of range or starts the section, the
  // content would not lie below 4 GiB, or the index cannot be opened for writing (or has other
  // names). Write errors, also those of `write`, throw CFileException.
  bool ReplaceEntryContent(uint32_t n, uint32_t size, const std::function<void()>& write);
  // Whether ExpandEntry flushes the copy before it rewrites the index record, and the index after
  // it (the default: the order alone then keeps the index sound after a crash). A run that keeps
  // a journal of every byte it changes turns it off and flushes each file once at its end.
  void SetFlushEachExpansion(bool flush) { flushEachExpansion_ = flush; }
  // Where ExpandEntry would place entry n's copy of `size` bytes: the archive's end rounded up to
  // 2048. False when the copy would not end below 4 GiB, or would lie at offset 0 (an empty
  // archive), where it would mark a section start.
  bool GetExpansionOffset(uint32_t size, uint32_t* copyOffset);

  uint32_t GetEntryCount() const { return entryCount_; }
  uint32_t GetSectionBase() const { return sectionBase_; }
  const std::wstring& GetIndexPath() const { return indexPath_; }
  // Entry n's record as held in memory (after the flag rule of Open and any expansion); all zeros
  // for an entry beyond the section.
  IndexEntry GetIndexEntry(uint32_t n) const;

 private:
  // Appends `size` bytes written by `write` for entry n and points its record at them: the common
  // part of ExpandEntry and ReplaceEntryContent, once everything that can refuse is settled but
  // the index.
  bool AppendCopy(uint32_t n, uint32_t copyOffset, uint32_t size,
                  const std::function<void()>& write);
  // Replaces entry n's record in memory only (the index file is not touched).
  void SetIndexEntry(uint32_t n, const IndexEntry& entry);
  // Opens the index at `indexPath` and takes its image into index_: `given` when it is that
  // index's, else one read now. False when it cannot be read, or when it is to be written
  // (`forWriting`) and has other names.
  bool ReadIndex(const std::wstring& indexPath, unsigned share, bool forWriting,
                 std::shared_ptr<const IndexImage> given, CFileException* error);
  // Copies section `section` of the image into entries_; false when there is none.
  bool CopySection(uint32_t section);

  std::shared_ptr<const IndexImage> index_;
  // The section's records, raw as in the index file (after the flag rule and any expansion).
  std::unique_ptr<uint8_t[]> entries_;
  bool flushEachExpansion_ = true;
  uint32_t entryCount_;
  std::wstring indexPath_;
  uint32_t sectionBase_;
  // The archive's length at Open, and the entries ExpandEntry copied past it since.
  uint64_t openedLength_ = 0;
  std::set<uint32_t> copies_;
};

#endif  // LINKPATCH_ARCHIVE_ARCHIVE_FILE_H_
