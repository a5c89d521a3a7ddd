// The entries of a data folder that a receipt's install changed (receipt.h), named by archive
// and entry number in the folder's own numbering, as every document names entries: a range it
// wrote in an archive names each entry whose stored bytes the range reaches (a copy it appended
// names the entry the index now points there), a range it wrote in LINKDATA.idx names each entry
// whose index record it rewrote. The entries are found in the folder as it is now.
#ifndef LINKPATCH_TOOLS_FOLDER_RECEIPT_ENTRIES_H_
#define LINKPATCH_TOOLS_FOLDER_RECEIPT_ENTRIES_H_

#include <cstdint>
#include <vector>

#include "archive/folder_archives.h"

struct Receipt;

struct ReceiptEntry {
  uint32_t archive = 0;
  uint32_t entry = 0;
  bool operator<(const ReceiptEntry& other) const {
    return archive != other.archive ? archive < other.archive : entry < other.entry;
  }
  bool operator==(const ReceiptEntry& other) const {
    return archive == other.archive && entry == other.entry;
  }
};

// Where each archive's entries lie, for naming the entries of many receipts.
class EntryMap {
 public:
  explicit EntryMap(const FolderArchives& folder);
  // The entries `receipt` changed, in archive and entry order, each once.
  std::vector<ReceiptEntry> EntriesOf(const Receipt& receipt) const;

 private:
  struct Placed {
    uint64_t offset = 0;
    uint64_t end = 0;
    uint32_t entry = 0;
  };
  void AddArchiveRange(uint32_t archive, uint64_t offset, uint64_t end,
                       std::vector<ReceiptEntry>* out) const;
  void AddIndexRange(uint64_t offset, uint64_t end, std::vector<ReceiptEntry>* out) const;

  std::vector<Placed> placed_[kArchiveCount];  // each archive's entries by offset
  uint64_t sectionBase_[kArchiveCount] = {};
  uint32_t entryCount_[kArchiveCount] = {};
};

#endif  // LINKPATCH_TOOLS_FOLDER_RECEIPT_ENTRIES_H_
