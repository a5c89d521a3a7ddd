// The receipt store: the one owner of a data folder's receipts (receipt.h says what they are).
//
// It keeps their rules in one place: the names and the numbering (the next number, emptied
// receipts, trailing empty ones removed, and the limit: when every number up to kMaxReceipts is
// taken, an install that would keep a receipt is refused before it writes anything, never a
// receipt written over); reading and judging them; rewriting one (through the journal's own
// writer, journal.h); the look-ups by patch file, identity, name and number that the patcher and
// the tool share; and, for an install on top of others, which receipt changed some bytes and what
// they were before every install.
//
// The receipts room (app/receipts/) holds this store, the receipts' reading (receipt.h) and the
// removal (receipt_removal.h). It uses the folder change and the journal (app/change/) and the
// patch file (app/patch/); the run, the patcher program and the tool use it.
#ifndef LINKPATCH_APP_RECEIPTS_RECEIPT_STORE_H_
#define LINKPATCH_APP_RECEIPTS_RECEIPT_STORE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/change/journal.h"
#include "app/receipts/receipt.h"

class FileSystem;

// The line that refuses an install when no receipt number is left, without its line break.
extern const wchar_t kNoReceiptNumberLeft[];

class ReceiptStore {
 public:
  ReceiptStore(FileSystem& files, const std::wstring& folder);

  // Numbering. The number the next install's receipt takes: the first one not in use; 0 when
  // every number up to kMaxReceipts is.
  uint32_t NextNumber();
  // Whether NextNumber() would give a number, asked in one look at the folder while the last
  // number is free (the plan asks it, and a plan's look at the folder should not grow with the
  // receipts there).
  bool AnyNumberLeft();
  // Removes the empty receipts at the end of the numbers (no later receipt needs them to keep
  // the numbers dense), then flushes the folder; nothing else happens on an error.
  void RemoveTrailingEmpty();
  // Forgets receipt `number` without writing any other file: removed when it is the last,
  // else emptied. False with `*error`.
  bool Forget(uint32_t number, CFileException* error);

  // Reading and judging. Every receipt, read on first use; read errors throw.
  const ReceiptShelf& Shelf();
  // The same, or no receipt at all when they cannot be read (for a line that only names one).
  const ReceiptShelf& ShelfIfReadable();
  // Each receipt of Shelf() judged against the folder, on first use; read errors throw.
  const std::vector<ReceiptStatus>& Judged();
  // A stale receipt is never used to write: whether receipt `r` is, with `*why` when it is.
  bool Stale(size_t r, std::wstring* why);

  // Look-ups, by shelf index (SIZE_MAX when none is).
  size_t ByNumber(uint32_t number);
  const UnreadableReceipt* UnreadableByNumber(uint32_t number);
  size_t ByIdentity(const ContentHash& identity);  // the latest install of that patch
  // The latest receipt whose title, patch name or patch file name is `name`.
  size_t ByName(const std::string& name);
  // The receipt of the patch in `patch`, by number; 0 with `*why` when it has none or cannot be
  // read. Read errors of the folder throw.
  uint32_t InstallOf(CFile& patch, std::wstring* why);

  // Rewriting one: receipt `r` written anew into `into` (the folder, or an overlay of it) for
  // `plan`, its saved bytes from `saved`; or emptied.
  void Rewrite(FileSystem& into, size_t r, const JournalPlan& plan,
               const JournalSavedSource& saved);
  void Empty(FileSystem& into, size_t r);

  // For an install on top of others: the latest receipt (readable ones only) that wrote inside
  // [from, to) of file `name`, by shelf index; SIZE_MAX when none did.
  size_t ChangedBy(const std::wstring& name, uint64_t from, uint64_t to);
  // Whether [offset, offset + length) of file `name`, as it was before the last install, the last
  // two, ... or every install the receipts tell of, hashes to `before`; the bytes no receipt
  // covers are read from `file` (the folder's, or the plan's view of it).
  bool WasBeforeInstalls(const std::wstring& name, uint64_t offset, uint64_t length, CFile& file,
                         const ContentHash& before);

 private:
  std::wstring PathOf(uint32_t number) const;

  FileSystem& files_;
  std::wstring folder_;
  std::optional<ReceiptShelf> shelf_;
  std::optional<std::vector<ReceiptStatus>> judged_;
};

#endif  // LINKPATCH_APP_RECEIPTS_RECEIPT_STORE_H_
