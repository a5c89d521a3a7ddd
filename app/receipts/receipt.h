// Receipts: what the data folder keeps of every install, so that any installed patch can be taken
// back, in any order, and the files come back byte for byte.
//
// A receipt is the journal of a completed install (journal.h), kept instead of removed: its about
// record says which patch was installed and when, its file records each file's length before and
// after, its write records every range the install wrote, with the bytes that were there before
// and the content hash of the bytes it left. Its size follows the bytes the install replaced.
//
// Receipts are the files "linkpatch.receipt.0001", "linkpatch.receipt.0002", ... in the data
// folder (names no game file takes), numbered in install order without gaps. A receipt taken back
// while later ones remain is left as an empty file, which keeps the numbers dense and is no
// receipt; empty ones at the end of the numbers are removed.
//
// Judging a receipt against the folder: the bytes a later install wrote over part of a range are
// found in that later receipt as its saved bytes, so each range can be rebuilt as the install left
// it, from the folder where no later receipt covers it and from the first later receipt that does
// where one does, and hashed. A receipt is intact when every range of it holds its bytes in the
// folder; partly overwritten when some are covered by later receipts and the rebuilt ranges match;
// stale when a rebuilt range does not match, or a file it is the last to change does not have the
// length it left (the folder was changed under it, by a game update for instance). A stale receipt
// is never used to write.
#ifndef LINKPATCH_APP_RECEIPT_H_
#define LINKPATCH_APP_RECEIPT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/change/journal.h"
#include "app/change/journal_stream.h"

class FileSystem;

constexpr uint32_t kMaxReceipts = 9999;

// "linkpatch.receipt.0001" for 1.
std::wstring ReceiptName(uint32_t number);

struct Receipt {
  uint32_t number = 0;
  std::wstring name;  // its file name in the folder
  JournalAbout about;
  std::vector<JournalFile> files;
  std::vector<ScannedWrite> writes;
  uint64_t bytes = 0;  // the receipt's length

  // The file number of `name` among `files`, or -1.
  int FileNumber(const std::wstring& name) const;
  // The patch as people call it: its name and version, else its file name.
  std::string Title() const;
};

// A receipt that could not be read: damaged (its hashes fail) or of another version.
struct UnreadableReceipt {
  uint32_t number = 0;
  std::wstring name;
  std::wstring problem;
};

struct ReceiptShelf {
  std::vector<Receipt> receipts;  // in install order
  std::vector<UnreadableReceipt> unreadable;
  uint32_t lastNumber = 0;  // the highest number in use, empty ones included
};

// Reads every receipt in `folder` (opened read-only, shared with readers). Read errors throw
// CFileException.
ReceiptShelf ReadReceipts(FileSystem& fileSystem, const std::wstring& folder);

// The latest receipt of the patch with `identity` (patch_identity.h), by shelf index; SIZE_MAX
// when none is.
size_t FindReceiptOf(const ReceiptShelf& shelf, const ContentHash& identity);

// When the install was, as "2026-12-17 21:03 UTC".
std::string InstalledAtText(int64_t installedAt);

enum class ReceiptState { kIntact, kPartlyOverwritten, kStale };

struct ReceiptStatus {
  ReceiptState state = ReceiptState::kIntact;
  std::vector<size_t> overwrittenBy;  // kPartlyOverwritten: the later receipts, by shelf index
  std::wstring why;                   // kStale: the first thing found that does not match
};

// Judges every receipt of `shelf` against the folder, as described above. Read errors throw.
std::vector<ReceiptStatus> JudgeReceipts(FileSystem& fileSystem, const std::wstring& folder,
                                         const ReceiptShelf& shelf);

// One piece of a receipt's range: where its bytes as the install left them are now.
struct RangePiece {
  uint64_t offset = 0;  // in the file
  uint64_t length = 0;
  static constexpr size_t kInFolder = SIZE_MAX;
  size_t receipt = kInFolder;  // a later receipt whose saved bytes hold them, by shelf index
  size_t write = 0;            // that receipt's write
};

// The pieces of [offset, offset + length) of file `name` after receipt `after` of `shelf`: each
// covered by the first later receipt that wrote it, the rest in the folder; in file order. With
// `after` kBeforeEveryReceipt, the pieces give the bytes as they were before every install.
constexpr size_t kBeforeEveryReceipt = SIZE_MAX;
std::vector<RangePiece> CoverRange(const ReceiptShelf& shelf, size_t after,
                                   const std::wstring& name, uint64_t offset, uint64_t length);

// Files of a folder and of its receipts, opened once each on first use and read by offset.
class FolderReader {
 public:
  FolderReader(FileSystem& fileSystem, const std::wstring& folder);
  ~FolderReader();
  // `length` bytes of file `name` of the folder from `offset`; false when it is missing or ends
  // first. Read errors throw.
  bool Read(const std::wstring& name, uint64_t offset, uint64_t length, uint8_t* out);
  // The length of `name`, or -1 when it is missing.
  int64_t Length(const std::wstring& name);

 private:
  CFile* Get(const std::wstring& name);
  FileSystem& fileSystem_;
  std::wstring folder_;
  std::vector<std::pair<std::wstring, std::unique_ptr<CFile>>> open_;
};

#endif  // LINKPATCH_APP_RECEIPT_H_
