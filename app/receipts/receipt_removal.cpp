#include "app/receipts/receipt_removal.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/change/folder_change.h"
#include "app/change/journal.h"
#include "app/change/journal_records.h"
#include "app/patch/patch_data.h"
#include "app/patch/patch_identity.h"
#include "app/receipts/receipt.h"
#include "app/receipts/receipt_store.h"
#include "archive/chunked_reader.h"
#include "archive/folder_files.h"
#include "archive/index_entry.h"
#include "archive/index_sections.h"
#include "platform/file_system.h"
#include "platform/held_file_system.h"
#include "platform/overlay_file_system.h"
#include "platform/utf8.h"

namespace {

// Saved bytes of the removed receipt that a later receipt takes over for one of its writes.
struct Override {
  size_t write = 0;     // the later receipt's write
  uint64_t offset = 0;  // in the file
  uint64_t length = 0;
  uint64_t sourceAt = 0;  // where they are in the removed receipt
};

// An index record the removed receipt rewrote, which a later receipt takes over because it wrote
// inside the copy the record points at.
struct Claim {
  uint64_t offset = 0;  // in the index
  ContentHash after{};  // the record as it is now
  uint64_t sourceAt = 0;
};

// A copy the removed install appended that a later receipt keeps (it wrote inside it): where the
// removed install wrote inside it too, and no later one over that, the entry's content from before
// goes back, so that only the later install's bytes stay on the content as it was.
struct KeptCopy {
  std::wstring archive;
  uint64_t offset = 0;
  std::vector<uint8_t> before;  // the content the entry had before the removed install
};

// What one later receipt takes over from the removed one.
struct Takeover {
  std::map<uint32_t, uint64_t> lengthBefore;  // by its file number
  std::vector<Override> overrides;
  std::vector<Claim> claims;
  bool Any() const { return !lengthBefore.empty() || !overrides.empty() || !claims.empty(); }
};

RemovalReport Removed(RemovalReport report);

RemovalReport Refused(const std::wstring& line) {
  RemovalReport report;
  report.status = RemovalStatus::kRefused;
  report.line = WideToUtf8(line);
  return report;
}

class Removal {
 public:
  Removal(FileSystem& fileSystem, const std::wstring& folder)
      : folder_(folder),
        change_(fileSystem, folder),
        held_(change_.Files()),
        store_(change_.Files(), folder) {}

  RemovalReport Remove(uint32_t number);
  RemovalReport Drop(uint32_t number);

 private:
  std::wstring PathOf(const std::wstring& name) const { return InFolder(folder_, name); }
  // Holds the five files and finishes an interrupted run's journal; false with the refusal.
  bool HoldFolder(RemovalReport* report);
  // Whether receipt `removed` may be taken back: no later receipt unreadable, itself not stale.
  bool Removable(size_t removed, RemovalReport* report);
  // The change itself: the receipts from `removed` on held, planned, journaled, written.
  RemovalReport Change(size_t removed, RemovalReport report);
  void Plan(size_t removed);
  void RestoreOrHandOver(size_t removed, std::vector<Takeover>* takeovers);
  void RestoreKeptCopies(size_t removed);
  void CutOrHandOverLengths(size_t removed, std::vector<Takeover>* takeovers);
  void ClaimOrRestore(size_t removed, const ScannedWrite& write, const RangePiece& piece,
                      std::vector<Takeover>* takeovers);
  void WriteTakenOver(size_t later, const Takeover& takeover, size_t removed);
  JournalPlan TakenOverPlan(size_t later, const Takeover& takeover);
  void CopyFromReceipt(const std::wstring& file, uint64_t offset, uint64_t length,
                       const Receipt& from, uint64_t sourceAt);
  void KeepCopy(const std::wstring& archive, const IndexEntry& copy, uint64_t savedAt,
                const Receipt& receipt);
  // The section of the index record at `offset` of the index, by the records that start one.
  int SectionAt(uint64_t offset);
  CFile& OverlayFile(const std::wstring& name);
  const ReceiptShelf& Shelf() { return store_.Shelf(); }

  std::wstring folder_;
  FolderChange change_;  // holds the files, journals the removal, commits or rolls it back
  HeldFileSystem& held_;
  ReceiptStore store_;
  std::unique_ptr<FolderReader> reader_;
  std::vector<uint32_t> sectionStarts_;  // record numbers, read on first use
  bool sectionsRead_ = false;
  std::map<std::wstring, std::unique_ptr<CFile>> overlayFiles_;
  std::vector<KeptCopy> keptCopies_;
};

bool Removal::HoldFolder(RemovalReport* report) {
  for (const std::wstring& name : FolderFileNames()) {
    CFileException error;
    if (!change_.Hold(name, &error)) {
      *report =
          Refused(L"Can't open " + name + L" (" + error.Describe() + L"). Nothing was changed.");
      return false;
    }
  }
  std::wstring why;
  if (change_.FinishInterrupted({}, &why) != InterruptedRun::kLeft) return true;
  *report = Refused(L"An interrupted run left files to put back, and they could not be (" + why +
                    L"). Nothing was changed.");
  return false;
}

int Removal::SectionAt(uint64_t offset) {
  if (!sectionsRead_) {
    sectionsRead_ = true;
    int64_t length = reader_->Length(kIndexFileName);
    std::vector<uint8_t> record(kIndexEntryBytes);
    for (uint64_t at = 0; length > 0 && at + kIndexEntryBytes <= static_cast<uint64_t>(length);
         at += kIndexEntryBytes) {
      if (!reader_->Read(kIndexFileName, at, kIndexEntryBytes, record.data())) break;
      if (StartsASection(ParseIndexEntry(record.data())))
        sectionStarts_.push_back(static_cast<uint32_t>(at / kIndexEntryBytes));
    }
  }
  return static_cast<int>(SectionOfRecord(sectionStarts_, offset / kIndexEntryBytes));
}

CFile& Removal::OverlayFile(const std::wstring& name) {
  std::unique_ptr<CFile>& file = overlayFiles_[name];
  if (!file) {
    file = std::make_unique<CFile>();
    CFileException error;
    if (!file->Open(change_.Overlay(), PathOf(name).c_str(),
                    CFile::kModeReadWrite | CFile::kShareExclusive, &error))
      throw error;
  }
  return *file;
}

void Removal::CopyFromReceipt(const std::wstring& file, uint64_t offset, uint64_t length,
                              const Receipt& from, uint64_t sourceAt) {
  CFile& out = OverlayFile(file);
  out.Seek(static_cast<int64_t>(offset), CFile::kBegin);
  std::vector<uint8_t> buffer;
  for (uint64_t done = 0; done < length;) {
    uint64_t count = std::min<uint64_t>(length - done, kJournalChunkBytes);
    buffer.resize(static_cast<size_t>(count));
    if (!reader_->Read(from.name, sourceAt + done, count, buffer.data()))
      throw CFileException(from.name, CFileException::kRead, L"the receipt ends early");
    out.Write(buffer.data(), static_cast<uint32_t>(count));
    done += count;
  }
}

// A piece of the removed receipt's range that no later receipt wrote: put back, unless it is an
// index record that points into a copy the removed install appended and a later one built on.
void Removal::ClaimOrRestore(size_t removed, const ScannedWrite& write, const RangePiece& piece,
                             std::vector<Takeover>* takeovers) {
  const Receipt& receipt = Shelf().receipts[removed];
  const std::wstring& name = receipt.files[write.file].name;
  uint64_t before = receipt.files[write.file].lengthBefore;
  uint64_t end = std::min(piece.offset + piece.length, before);
  auto restore = [&](uint64_t from, uint64_t to) {
    if (from < to)
      CopyFromReceipt(name, from, to - from, receipt, write.savedAt + (from - write.offset));
  };
  if (name != kIndexFileName) {
    restore(piece.offset, end);
    return;
  }
  uint64_t from = piece.offset;
  for (uint64_t at = (piece.offset + kIndexEntryBytes - 1) / kIndexEntryBytes * kIndexEntryBytes;
       at + kIndexEntryBytes <= end; at += kIndexEntryBytes) {
    uint8_t record[kIndexEntryBytes];
    if (!reader_->Read(name, at, kIndexEntryBytes, record)) break;
    IndexEntry entry = ParseIndexEntry(record);
    int section = SectionAt(at);
    if (section < 0 || section >= static_cast<int>(kArchiveCount) || entry.storedSize == 0)
      continue;
    std::wstring archive = ArchiveFileName(static_cast<uint32_t>(section));
    int file = receipt.FileNumber(archive);
    if (file < 0 || entry.offset < receipt.files[file].lengthBefore) continue;
    // The record points at a copy this install appended: the first later receipt that wrote
    // inside that copy keeps the record.
    size_t claimant = 0;
    for (size_t later = removed + 1; later < Shelf().receipts.size() && !claimant; ++later) {
      const Receipt& other = Shelf().receipts[later];
      int number = other.FileNumber(archive);
      if (number < 0) continue;
      for (const ScannedWrite& written : other.writes)
        if (written.file == static_cast<uint32_t>(number) &&
            written.offset < entry.offset + entry.storedSize &&
            entry.offset < written.offset + written.length)
          claimant = later;
    }
    if (!claimant) continue;
    KeepCopy(archive, entry, write.savedAt + (at - write.offset), receipt);
    restore(from, at);
    from = at + kIndexEntryBytes;
    (*takeovers)[claimant].claims.push_back(
        {at, HashBytes(record, sizeof record), write.savedAt + (at - write.offset)});
  }
  restore(from, end);
}

// The content before the removed install of an entry whose copy a later receipt keeps, when it
// has the copy's size (an expansion, or new content of the same size): decoded from the entry's
// stored bytes, which still lie where the saved index record points.
void Removal::KeepCopy(const std::wstring& archive, const IndexEntry& copy, uint64_t savedAt,
                       const Receipt& receipt) {
  uint8_t saved[kIndexEntryBytes];
  if (!reader_->Read(receipt.name, savedAt, kIndexEntryBytes, saved)) return;
  IndexEntry before = ParseIndexEntry(saved);
  if (before.storedSize > UINT32_MAX || before.size > UINT32_MAX) return;
  uint64_t size = before.compressed ? before.size : before.storedSize;
  if (size != copy.storedSize) return;
  std::vector<uint8_t> stored(static_cast<size_t>(before.storedSize));
  if (!reader_->Read(archive, before.offset, before.storedSize, stored.data())) return;
  if (before.compressed) {
    std::optional<std::vector<uint8_t>> decoded =
        DecodeStoredBytes(stored.data(), static_cast<uint32_t>(before.storedSize),
                          static_cast<uint32_t>(before.size));
    if (!decoded) return;
    stored = std::move(*decoded);
  }
  keptCopies_.push_back({archive, copy.offset, std::move(stored)});
}

void Removal::Plan(size_t removed) {
  std::vector<Takeover> takeovers(Shelf().receipts.size());
  RestoreOrHandOver(removed, &takeovers);
  RestoreKeptCopies(removed);
  CutOrHandOverLengths(removed, &takeovers);
  for (size_t later = removed + 1; later < Shelf().receipts.size(); ++later)
    if (takeovers[later].Any()) WriteTakenOver(later, takeovers[later], removed);
  store_.Empty(change_.Overlay(), removed);
}

// Every range the removed receipt wrote: put back where no later receipt wrote over it; where one
// did, the removed receipt's saved bytes become that receipt's, below the file's old length (past
// it, there is nothing to give back).
void Removal::RestoreOrHandOver(size_t removed, std::vector<Takeover>* takeovers) {
  const Receipt& receipt = Shelf().receipts[removed];
  for (const ScannedWrite& write : receipt.writes) {
    const JournalFile& file = receipt.files[write.file];
    for (const RangePiece& piece :
         CoverRange(Shelf(), removed, file.name, write.offset, write.length)) {
      if (piece.receipt == RangePiece::kInFolder) {
        ClaimOrRestore(removed, write, piece, takeovers);
        continue;
      }
      uint64_t end = std::min(piece.offset + piece.length, file.lengthBefore);
      if (piece.offset < end)
        (*takeovers)[piece.receipt].overrides.push_back(
            {piece.write, piece.offset, end - piece.offset,
             write.savedAt + (piece.offset - write.offset)});
    }
  }
}

// The removed install's own bytes inside a copy a later receipt keeps: the content from before
// where no later install wrote.
void Removal::RestoreKeptCopies(size_t removed) {
  const Receipt& receipt = Shelf().receipts[removed];
  for (const KeptCopy& copy : keptCopies_) {
    uint64_t copyEnd = copy.offset + copy.before.size();
    for (const ScannedWrite& write : receipt.writes) {
      if (receipt.files[write.file].name != copy.archive) continue;
      uint64_t from = std::max(write.offset, copy.offset);
      uint64_t to = std::min(write.offset + write.length, copyEnd);
      if (from >= to) continue;
      for (const RangePiece& piece : CoverRange(Shelf(), removed, copy.archive, from, to - from)) {
        if (piece.receipt != RangePiece::kInFolder) continue;
        CFile& out = OverlayFile(copy.archive);
        out.Seek(static_cast<int64_t>(piece.offset), CFile::kBegin);
        out.Write(copy.before.data() + (piece.offset - copy.offset),
                  static_cast<uint32_t>(piece.length));
      }
    }
  }
}

// Each file the removed install lengthened: cut back when no later install changed it, else the
// first later receipt that did takes over its length before.
void Removal::CutOrHandOverLengths(size_t removed, std::vector<Takeover>* takeovers) {
  const ReceiptShelf& shelf = Shelf();
  for (const JournalFile& file : shelf.receipts[removed].files) {
    if (file.lengthAfter <= file.lengthBefore) continue;
    size_t first = 0;
    for (size_t later = removed + 1; later < shelf.receipts.size() && !first; ++later)
      if (shelf.receipts[later].FileNumber(file.name) >= 0) first = later;
    if (!first) {
      OverlayFile(file.name).SetLength(file.lengthBefore);
      continue;
    }
    uint32_t number = static_cast<uint32_t>(shelf.receipts[first].FileNumber(file.name));
    (*takeovers)[first].lengthBefore[number] = file.lengthBefore;
  }
}

// Receipt `later` as it is written again: its files, each with the length before it takes over,
// its own writes, then one for each index record it claims.
JournalPlan Removal::TakenOverPlan(size_t later, const Takeover& takeover) {
  const Receipt& receipt = Shelf().receipts[later];
  JournalPlan plan;
  plan.about = receipt.about;
  plan.files = receipt.files;
  for (const auto& [number, length] : takeover.lengthBefore)
    plan.files[number].lengthBefore = std::min(plan.files[number].lengthBefore, length);
  for (const ScannedWrite& write : receipt.writes)
    plan.writes.push_back({write.file, write.offset, write.length, write.after});
  if (takeover.claims.empty()) return plan;
  int index = receipt.FileNumber(kIndexFileName);
  if (index < 0) {
    uint64_t length = static_cast<uint64_t>(reader_->Length(kIndexFileName));
    plan.files.push_back({kIndexFileName, length, length});
    index = static_cast<int>(plan.files.size() - 1);
  }
  for (const Claim& claim : takeover.claims)
    plan.writes.push_back(
        {static_cast<uint32_t>(index), claim.offset, kIndexEntryBytes, claim.after});
  return plan;
}

// Writes later receipt `later` again, with what it takes over from receipt `removed`: its own
// writes, each saving its own bytes but where the removed receipt's take their place, then a
// write for each index record it claims.
void Removal::WriteTakenOver(size_t later, const Takeover& takeover, size_t removed) {
  const Receipt& receipt = Shelf().receipts[later];
  const Receipt& from = Shelf().receipts[removed];
  JournalPlan plan = TakenOverPlan(later, takeover);
  std::vector<uint8_t> buffer;
  using Put = std::function<void(const uint8_t*, size_t)>;
  // `length` bytes from `source` at `at`, into the receipt.
  auto copy = [&](const Receipt& source, uint64_t at, uint64_t length, const Put& put) {
    for (uint64_t done = 0; done < length;) {
      uint64_t count = std::min<uint64_t>(length - done, kJournalChunkBytes);
      buffer.resize(static_cast<size_t>(count));
      if (!reader_->Read(source.name, at + done, count, buffer.data()))
        throw CFileException(source.name, CFileException::kRead, L"the receipt ends early");
      put(buffer.data(), buffer.size());
      done += count;
    }
  };
  store_.Rewrite(change_.Overlay(), later, plan, [&](size_t w, uint64_t saved, const Put& put) {
    if (w >= receipt.writes.size()) {
      copy(from, takeover.claims[w - receipt.writes.size()].sourceAt, saved, put);
      return;
    }
    const ScannedWrite& write = receipt.writes[w];
    std::vector<Override> mine;
    for (const Override& piece : takeover.overrides)
      if (piece.write == w) mine.push_back(piece);
    std::sort(mine.begin(), mine.end(),
              [](const Override& a, const Override& b) { return a.offset < b.offset; });
    uint64_t at = write.offset, end = write.offset + saved;
    for (const Override& piece : mine) {
      uint64_t start = std::min(piece.offset, end),
               stop = std::min(piece.offset + piece.length, end);
      if (at < start) copy(receipt, write.savedAt + (at - write.offset), start - at, put);
      if (start < stop) copy(from, piece.sourceAt, stop - start, put);
      at = std::max(at, stop);
    }
    if (at < end) copy(receipt, write.savedAt + (at - write.offset), end - at, put);
  });
}

RemovalReport Removal::Drop(uint32_t number) {
  RemovalReport report;
  if (!HoldFolder(&report)) return report;
  size_t removed = store_.ByNumber(number);
  if (removed == SIZE_MAX && !store_.UnreadableByNumber(number))
    return Refused(L"No patch installed here has receipt " + std::to_wstring(number) +
                   L". Nothing was changed.");
  std::wstring name = ReceiptName(number);
  if (removed != SIZE_MAX) report.title = Shelf().receipts[removed].Title();
  CFileException error;
  if (!store_.Forget(number, &error)) {
    report.status = RemovalStatus::kFailed;
    report.line = WideToUtf8(L"Can't drop " + name + L": " + error.Describe());
    return report;
  }
  report.status = RemovalStatus::kRemoved;
  report.line = "Dropped the receipt of " +
                (report.title.empty() ? WideToUtf8(name) : report.title) +
                ": its bytes stay as they are.";
  return report;
}

bool Removal::Removable(size_t removed, RemovalReport* report) {
  uint32_t number = Shelf().receipts[removed].number;
  for (const UnreadableReceipt& bad : Shelf().unreadable) {
    if (bad.number <= number) continue;
    *report = Refused(L"The receipt " + bad.name + L" cannot be read (" + bad.problem +
                      L"), so what it changed is unknown. Nothing was changed.");
    return false;
  }
  std::wstring why;
  if (!store_.Stale(removed, &why)) return true;
  *report =
      Refused(Utf8ToWide(Shelf().receipts[removed].Title()) +
              L" cannot be removed: its receipt is stale (" + why + L"). Nothing was changed.");
  return false;
}

RemovalReport Removal::Remove(uint32_t number) {
  RemovalReport report;
  if (!HoldFolder(&report)) return report;
  size_t removed = store_.ByNumber(number);
  if (removed == SIZE_MAX)
    return Refused(L"No patch installed here has receipt " + std::to_wstring(number) +
                   L". Nothing was changed.");
  report.title = Shelf().receipts[removed].Title();
  if (!Removable(removed, &report)) return report;
  return Change(removed, report);
}

RemovalReport Removal::Change(size_t removed, RemovalReport report) {
  std::vector<std::wstring> names = FolderFileNames();
  for (size_t r = removed; r < Shelf().receipts.size(); ++r) {
    CFileException error;
    if (!change_.Hold(Shelf().receipts[r].name, &error)) throw error;
    names.push_back(Shelf().receipts[r].name);
  }
  reader_ = std::make_unique<FolderReader>(held_, folder_);
  Plan(removed);
  overlayFiles_.clear();
  CFileException error;
  if (!change_.PlanJournal(names, kJournalJoinGap, &error)) throw error;
  reader_.reset();
  std::wstring refusal;
  if (!change_.WriteJournal({}, &refusal))
    return Refused(L"Can't write the journal (" + refusal + L"). Nothing was changed.");
  try {
    change_.ApplyOverlay();
    change_.Commit(L"");
  } catch (const CFileException& failure) {
    RollBackEnd back = change_.RollBack(nullptr);
    // No journal left: only the last flush of the folder failed, after the journal was gone,
    // and the removal is done.
    if (back == RollBackEnd::kNoJournal) return Removed(report);
    report.status = RemovalStatus::kFailed;
    report.line =
        WideToUtf8(failure.Describe() +
                   (back == RollBackEnd::kPutBack
                        ? L". Nothing was changed: every file was put back as it was."
                        : L". Not every file could be put back: run this again, and it will finish "
                          L"putting them back first."));
    return report;
  }
  return Removed(report);
}

RemovalReport Removed(RemovalReport report) {
  report.status = RemovalStatus::kRemoved;
  report.line = "Removed " + report.title + ": its bytes are back as they were before it.";
  return report;
}

RemovalReport RemoveOrDrop(FileSystem& fileSystem, const std::wstring& folder, uint32_t number,
                           bool drop) {
  RemovalReport report;
  try {
    Removal removal(fileSystem, folder);
    report = drop ? removal.Drop(number) : removal.Remove(number);
  } catch (const CFileException& error) {
    report.status = RemovalStatus::kFailed;
    report.line = WideToUtf8(error.Describe() + L". Nothing was changed.");
  } catch (const std::bad_alloc&) {
    report.status = RemovalStatus::kFailed;
    report.line = "Out of memory. Nothing was changed.";
  }
  if (report.status == RemovalStatus::kRemoved)
    ReceiptStore(fileSystem, folder).RemoveTrailingEmpty();
  return report;
}

}  // namespace

uint32_t FindInstallOf(FileSystem& fileSystem, const std::wstring& folder, CFile& patch,
                       std::wstring* why) {
  return ReceiptStore(fileSystem, folder).InstallOf(patch, why);
}

RemovalReport RemoveReceipt(FileSystem& fileSystem, const std::wstring& folder, uint32_t number) {
  return RemoveOrDrop(fileSystem, folder, number, false);
}

RemovalReport DropReceipt(FileSystem& fileSystem, const std::wstring& folder, uint32_t number) {
  return RemoveOrDrop(fileSystem, folder, number, true);
}
