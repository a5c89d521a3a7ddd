// Taking an installed patch back through its receipt (receipt.h), in any order, all or nothing.
//
// Removing receipt A puts back, from A's saved bytes, every byte A wrote that no later install
// wrote over, and cuts each file A lengthened back to its old length when no later install
// changed that file. What a later install B wrote over stays B's, and B's receipt takes over A's
// saved bytes for it, so that removing B afterwards gives back what was there before A. The same
// holds for what B built on: an index record A rewrote to point at a copy A appended stays while a
// later receipt wrote inside that copy, and that receipt takes over A's saved record; a file A
// lengthened that a later install changed keeps its length, and the first such receipt takes over
// A's length before. Removing every receipt, in any order, leaves every file as before the first
// install.
//
// The removal is one folder change (folder_change.h), as an install is: planned over an overlay of
// the held folder (the five files and the receipts it touches), then a journal of everything it
// changes (the receipts included) first, then the files, flushed once each, then the journal
// removed. A failure midway rolls every file back from that journal. The receipts it reads,
// rewrites and empties are the receipt store's (receipt_store.h). The removed receipt is left
// empty and is removed once no later receipt needs its number.
#ifndef LINKPATCH_APP_RECEIPTS_RECEIPT_REMOVAL_H_
#define LINKPATCH_APP_RECEIPTS_RECEIPT_REMOVAL_H_

#include <cstdint>
#include <string>

class CFile;
class FileSystem;

// How a removal (or a drop) ended; its value is the patcher's exit status for it.
enum class RemovalStatus : int {
  kRemoved = 0,  // removed (or dropped)
  kRefused = 1,  // refused: nothing changed
  kFailed = 2,   // an I/O error or lack of memory stopped it: every file put back if it could be
};
constexpr int ExitStatusOf(RemovalStatus status) {
  return static_cast<int>(status);
}

struct RemovalReport {
  RemovalStatus status = RemovalStatus::kRefused;
  std::string title;  // the patch removed (Receipt::Title), UTF-8
  // What happened, one line each without line breaks, UTF-8: "Removed modA 1.0: its bytes are
  // back as they were before it." or why not.
  std::string line;
};

// Removes receipt `number` of `folder` as described above. A stale receipt is refused, and so is
// a removal while a later receipt cannot be read.
RemovalReport RemoveReceipt(FileSystem& fileSystem, const std::wstring& folder, uint32_t number);

// Forgets receipt `number` (a stale or damaged one) without writing any other file: its patch's
// bytes stay as they are.
RemovalReport DropReceipt(FileSystem& fileSystem, const std::wstring& folder, uint32_t number);

// The receipt of the patch in `patch` (its latest install here), by number; 0 when it has none,
// with `*why` ("this patch is not installed here"). Read errors throw.
uint32_t FindInstallOf(FileSystem& fileSystem, const std::wstring& folder, CFile& patch,
                       std::wstring* why);

#endif  // LINKPATCH_APP_RECEIPTS_RECEIPT_REMOVAL_H_
