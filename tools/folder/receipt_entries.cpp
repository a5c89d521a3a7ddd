/*
 * Turns the byte ranges a receipt lists as written into the entries they touch. The constructor
 * notes where each archive's entries lie and where its section of the index begins; EntriesOf then
 * sends each write, by file name, to the archive lookup or the index lookup. Both append to one
 * list, which is sorted and stripped of repeats at the end.
 */
#include "tools/folder/receipt_entries.h"

#include <algorithm>

#include "app/receipts/receipt.h"
#include "archive/folder_files.h"
#include "archive/index_entry.h"

EntryMap::EntryMap(const FolderArchives& folder) {
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    const CZEPHFile_BIN_TQ4& archive = folder.archives[a];
    sectionBase_[a] = archive.GetSectionBase();
    entryCount_[a] = archive.GetEntryCount();
    for (uint32_t n = 0; n < archive.GetEntryCount(); ++n) {
      IndexEntry record = archive.GetIndexEntry(n);
      // An empty entry holds no byte a write could reach.
      if (record.storedSize == 0) continue;
      placed_[a].push_back({record.offset, record.offset + record.storedSize, n});
    }
    // Index order need not be offset order, and the binary search in AddArchiveRange needs rising
    // offsets.
    std::sort(placed_[a].begin(), placed_[a].end(),
              [](const Placed& x, const Placed& y) { return x.offset < y.offset; });
  }
}

void EntryMap::AddArchiveRange(uint32_t archive, uint64_t offset, uint64_t end,
                               std::vector<ReceiptEntry>* out) const {
  const std::vector<Placed>& placed = placed_[archive];
  // Entries of a sound folder do not overlap, so their ends rise with their offsets: back from the
  // first entry that starts at or after `end`, every entry that still ends after `offset` is one.
  auto after = std::lower_bound(placed.begin(), placed.end(), end,
                                [](const Placed& p, uint64_t at) { return p.offset < at; });
  // With entries at 0-100, 100-200 and 200-300, a write to 150-200 walks back from the third: the
  // second ends at 200, past 150, and is taken; the first ends at 100 and stops the walk.
  for (auto it = after; it != placed.begin();) {
    --it;
    if (it->end <= offset) break;
    out->push_back({archive, it->entry});
  }
}

void EntryMap::AddIndexRange(uint64_t offset, uint64_t end, std::vector<ReceiptEntry>* out) const {
  if (end <= offset) return;
  // `end` is exclusive, so the last record is the one holding byte end - 1. With 32-byte records,
  // bytes 40 to 100 give records 1 to 3.
  uint64_t first = offset / kIndexEntryBytes, last = (end - 1) / kIndexEntryBytes;
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    // When the range misses this archive's section, the clamped `from` is not below `to` and
    // nothing is added.
    uint64_t from = std::max(first, sectionBase_[a]);
    uint64_t to = std::min(last + 1, sectionBase_[a] + entryCount_[a]);
    for (uint64_t position = from; position < to; ++position)
      out->push_back({a, static_cast<uint32_t>(position - sectionBase_[a])});
  }
}

std::vector<ReceiptEntry> EntryMap::EntriesOf(const Receipt& receipt) const {
  std::vector<ReceiptEntry> entries;
  for (const ScannedWrite& write : receipt.writes) {
    if (write.file >= receipt.files.size() || write.length == 0) continue;
    const std::wstring& name = receipt.files[write.file].name;
    uint64_t end = write.offset + write.length;
    if (name == kIndexFileName) {
      AddIndexRange(write.offset, end, &entries);
      continue;
    }
    for (uint32_t a = 0; a < kArchiveCount; ++a)
      if (name == ArchiveFileName(a)) AddArchiveRange(a, write.offset, end, &entries);
  }
  // unique drops only neighbouring repeats, so the sort must come first.
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}
