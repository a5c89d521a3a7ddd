#include "app/receipts/receipt_removal.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "app/change/journal.h"
#include "app/change/journal_records.h"
#include "app/change/journal_stream.h"
#include "app/patch/patch_data.h"
#include "app/patch/patch_identity.h"
#include "app/receipts/receipt.h"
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
  report.status = 1;
  report.line = WideToUtf8(line);
  return report;
}

class Removal {
 public:
  Removal(FileSystem& fileSystem, const std::wstring& folder)
      : fileSystem_(fileSystem), folder_(folder), held_(fileSystem) {}

  RemovalReport Remove(uint32_t number, bool drop);

 private:
  std::wstring PathOf(const std::wstring& name) const { return InFolder(folder_, name); }
  // Holds the five files and finishes an interrupted run's journal; false with the refusal.
  bool HoldFolder(RemovalReport* report);
  void Plan(OverlayFileSystem& overlay, size_t removed);
  void ClaimOrRestore(OverlayFileSystem& overlay, size_t removed, const ScannedWrite& write,
                      const RangePiece& piece, std::vector<Takeover>* takeovers);
  void WriteTakenOver(OverlayFileSystem& overlay, size_t later, const Takeover& takeover,
                      size_t removed);
  void CopyFromReceipt(OverlayFileSystem& overlay, const std::wstring& file, uint64_t offset,
                       uint64_t length, const Receipt& from, uint64_t sourceAt);
  void KeepCopy(const std::wstring& archive, const IndexEntry& copy, uint64_t savedAt,
                const Receipt& receipt);
  // The section of the index record at `offset` of the index, by the records that start one.
  int SectionAt(uint64_t offset);
  CFile& OverlayFile(OverlayFileSystem& overlay, const std::wstring& name);

  FileSystem& fileSystem_;
  std::wstring folder_;
  HeldFileSystem held_;
  ReceiptShelf shelf_;
  std::unique_ptr<FolderReader> reader_;
  std::vector<uint32_t> sectionStarts_;  // record numbers, read on first use
  bool sectionsRead_ = false;
  std::map<std::wstring, std::unique_ptr<CFile>> overlayFiles_;
  std::vector<KeptCopy> keptCopies_;
};

bool Removal::HoldFolder(RemovalReport* report) {
  for (const std::wstring& name : FolderFileNames()) {
    CFileException error;
    if (!held_.Hold(PathOf(name), CFile::kModeReadWrite | CFile::kShareExclusive, &error)) {
      *report =
          Refused(L"Can't open " + name + L" (" + error.Describe() + L"). Nothing was changed.");
      return false;
    }
  }
  JournalReport finished = RollBack(held_, folder_);
  switch (finished.outcome) {
    case JournalOutcome::kNone:
    case JournalOutcome::kTornRemoved:
    case JournalOutcome::kRolledBack:
      return true;
    default:
      break;
  }
  std::wstring why = finished.problem.empty() ? finished.error.Describe() : finished.problem;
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

CFile& Removal::OverlayFile(OverlayFileSystem& overlay, const std::wstring& name) {
  std::unique_ptr<CFile>& file = overlayFiles_[name];
  if (!file) {
    file = std::make_unique<CFile>();
    CFileException error;
    if (!file->Open(overlay, PathOf(name).c_str(), CFile::kModeReadWrite | CFile::kShareExclusive,
                    &error))
      throw error;
  }
  return *file;
}

void Removal::CopyFromReceipt(OverlayFileSystem& overlay, const std::wstring& file, uint64_t offset,
                              uint64_t length, const Receipt& from, uint64_t sourceAt) {
  CFile& out = OverlayFile(overlay, file);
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
void Removal::ClaimOrRestore(OverlayFileSystem& overlay, size_t removed, const ScannedWrite& write,
                             const RangePiece& piece, std::vector<Takeover>* takeovers) {
  const Receipt& receipt = shelf_.receipts[removed];
  const std::wstring& name = receipt.files[write.file].name;
  uint64_t before = receipt.files[write.file].lengthBefore;
  uint64_t end = std::min(piece.offset + piece.length, before);
  auto restore = [&](uint64_t from, uint64_t to) {
    if (from < to)
      CopyFromReceipt(overlay, name, from, to - from, receipt,
                      write.savedAt + (from - write.offset));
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
    for (size_t later = removed + 1; later < shelf_.receipts.size() && !claimant; ++later) {
      const Receipt& other = shelf_.receipts[later];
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

void Removal::Plan(OverlayFileSystem& overlay, size_t removed) {
  const Receipt& receipt = shelf_.receipts[removed];
  std::vector<Takeover> takeovers(shelf_.receipts.size());
  for (const ScannedWrite& write : receipt.writes) {
    const JournalFile& file = receipt.files[write.file];
    for (const RangePiece& piece :
         CoverRange(shelf_, removed, file.name, write.offset, write.length)) {
      if (piece.receipt == RangePiece::kInFolder) {
        ClaimOrRestore(overlay, removed, write, piece, &takeovers);
        continue;
      }
      // Written over later: the later receipt's saved bytes become this one's, below its old
      // length (past it, there is nothing to give back).
      uint64_t end = std::min(piece.offset + piece.length, file.lengthBefore);
      if (piece.offset < end)
        takeovers[piece.receipt].overrides.push_back(
            {piece.write, piece.offset, end - piece.offset,
             write.savedAt + (piece.offset - write.offset)});
    }
  }
  // The removed install's own bytes inside a copy a later receipt keeps: the content from before
  // where no later install wrote.
  for (const KeptCopy& copy : keptCopies_) {
    uint64_t copyEnd = copy.offset + copy.before.size();
    for (const ScannedWrite& write : receipt.writes) {
      if (receipt.files[write.file].name != copy.archive) continue;
      uint64_t from = std::max(write.offset, copy.offset);
      uint64_t to = std::min(write.offset + write.length, copyEnd);
      if (from >= to) continue;
      for (const RangePiece& piece : CoverRange(shelf_, removed, copy.archive, from, to - from)) {
        if (piece.receipt != RangePiece::kInFolder) continue;
        CFile& out = OverlayFile(overlay, copy.archive);
        out.Seek(static_cast<int64_t>(piece.offset), CFile::kBegin);
        out.Write(copy.before.data() + (piece.offset - copy.offset),
                  static_cast<uint32_t>(piece.length));
      }
    }
  }
  for (const JournalFile& file : receipt.files) {
    if (file.lengthAfter <= file.lengthBefore) continue;
    size_t first = 0;
    for (size_t later = removed + 1; later < shelf_.receipts.size() && !first; ++later)
      if (shelf_.receipts[later].FileNumber(file.name) >= 0) first = later;
    if (!first) {
      OverlayFile(overlay, file.name).SetLength(file.lengthBefore);
      continue;
    }
    uint32_t number = static_cast<uint32_t>(shelf_.receipts[first].FileNumber(file.name));
    takeovers[first].lengthBefore[number] = file.lengthBefore;
  }
  for (size_t later = removed + 1; later < shelf_.receipts.size(); ++later)
    if (takeovers[later].Any()) WriteTakenOver(overlay, later, takeovers[later], removed);
  // The removed receipt: emptied.
  CFile emptied;
  CFileException error;
  if (!emptied.Open(overlay, PathOf(receipt.name).c_str(),
                    CFile::kModeReadWrite | CFile::kModeCreate | CFile::kShareExclusive, &error))
    throw error;
}

// Writes later receipt `later` again, with what it takes over from receipt `removed`.
void Removal::WriteTakenOver(OverlayFileSystem& overlay, size_t later, const Takeover& takeover,
                             size_t removed) {
  const Receipt& receipt = shelf_.receipts[later];
  const Receipt& from = shelf_.receipts[removed];
  std::vector<JournalFile> files = receipt.files;
  for (const auto& [number, length] : takeover.lengthBefore)
    files[number].lengthBefore = std::min(files[number].lengthBefore, length);
  uint32_t indexFile = 0;
  if (!takeover.claims.empty()) {
    int known = receipt.FileNumber(kIndexFileName);
    if (known < 0) {
      uint64_t length = static_cast<uint64_t>(reader_->Length(kIndexFileName));
      files.push_back({kIndexFileName, length, length});
      known = static_cast<int>(files.size() - 1);
    }
    indexFile = static_cast<uint32_t>(known);
  }

  CFile out;
  CFileException error;
  if (!out.Open(overlay, PathOf(receipt.name).c_str(),
                CFile::kModeReadWrite | CFile::kModeCreate | CFile::kShareExclusive, &error))
    throw error;
  JournalOutput journal(out);
  EmitJournalStart(journal, receipt.about, files);
  std::vector<uint8_t> buffer;
  // `length` bytes from `source` at `at`, into the receipt.
  auto copy = [&](const Receipt& source, uint64_t at, uint64_t length) {
    for (uint64_t done = 0; done < length;) {
      uint64_t count = std::min<uint64_t>(length - done, kJournalChunkBytes);
      buffer.resize(static_cast<size_t>(count));
      if (!reader_->Read(source.name, at + done, count, buffer.data()))
        throw CFileException(source.name, CFileException::kRead, L"the receipt ends early");
      journal.Put(buffer.data(), buffer.size());
      done += count;
    }
  };
  uint64_t writes = 0;
  for (size_t w = 0; w < receipt.writes.size(); ++w) {
    const ScannedWrite& write = receipt.writes[w];
    uint64_t saved = JournalSavedBytes(write.offset, write.length, files[write.file].lengthBefore);
    journal.BeginRecord(kJournalWriteRecord, kJournalWriteBodyBytes + saved);
    journal.PutU32(write.file);
    journal.PutU64(write.offset);
    journal.PutU64(write.length);
    journal.Put(write.after.data(), write.after.size());
    std::vector<Override> mine;
    for (const Override& piece : takeover.overrides)
      if (piece.write == w) mine.push_back(piece);
    std::sort(mine.begin(), mine.end(),
              [](const Override& a, const Override& b) { return a.offset < b.offset; });
    uint64_t at = write.offset, end = write.offset + saved;
    for (const Override& piece : mine) {
      uint64_t start = std::min(piece.offset, end),
               stop = std::min(piece.offset + piece.length, end);
      if (at < start) copy(receipt, write.savedAt + (at - write.offset), start - at);
      if (start < stop) copy(from, piece.sourceAt, stop - start);
      at = std::max(at, stop);
    }
    if (at < end) copy(receipt, write.savedAt + (at - write.offset), end - at);
    journal.EndRecord();
    ++writes;
  }
  for (const Claim& claim : takeover.claims) {
    journal.BeginRecord(kJournalWriteRecord, kJournalWriteBodyBytes + kIndexEntryBytes);
    journal.PutU32(indexFile);
    journal.PutU64(claim.offset);
    journal.PutU64(kIndexEntryBytes);
    journal.Put(claim.after.data(), claim.after.size());
    copy(from, claim.sourceAt, kIndexEntryBytes);
    journal.EndRecord();
    ++writes;
  }
  EmitJournalEnd(journal, static_cast<uint32_t>(files.size()), writes);
}

// Copies what the overlay changed onto the held files: lengths, then the ranges written.
void ApplyOverlay(OverlayFileSystem& overlay, const std::wstring& folder, const JournalPlan& plan,
                  const std::vector<CFile*>& open) {
  std::vector<uint8_t> piece;
  for (uint32_t i = 0; i < plan.files.size(); ++i) {
    const JournalFile& file = plan.files[i];
    CFile& out = *open[i];
    if (file.lengthAfter < out.GetLength()) out.SetLength(file.lengthAfter);
    for (const JournalWrite& write : plan.writes) {
      if (write.file != i || write.offset >= file.lengthAfter) continue;
      uint64_t end = std::min(write.offset + write.length, file.lengthAfter);
      out.Seek(static_cast<int64_t>(write.offset), CFile::kBegin);
      for (uint64_t at = write.offset; at < end;) {
        uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(end - at, kJournalChunkBytes));
        if (!overlay.ReadBytes(InFolder(folder, file.name), at, count, &piece) ||
            piece.size() != count)
          throw CFileException(file.name, CFileException::kRead, L"the plan's bytes are gone");
        out.Write(piece.data(), count);
        at += count;
      }
    }
    if (out.GetLength() != file.lengthAfter) out.SetLength(file.lengthAfter);
  }
  for (CFile* file : open) file->Flush();
}

RemovalReport Removal::Remove(uint32_t number, bool drop) {
  RemovalReport report;
  if (!HoldFolder(&report)) return report;
  shelf_ = ReadReceipts(held_, folder_);
  size_t removed = shelf_.receipts.size();
  for (size_t r = 0; r < shelf_.receipts.size(); ++r)
    if (shelf_.receipts[r].number == number) removed = r;
  const UnreadableReceipt* unreadable = nullptr;
  for (const UnreadableReceipt& bad : shelf_.unreadable)
    if (bad.number == number) unreadable = &bad;
  if (removed == shelf_.receipts.size() && !(drop && unreadable))
    return Refused(L"No patch installed here has receipt " + std::to_wstring(number) +
                   L". Nothing was changed.");
  std::wstring name = ReceiptName(number);
  if (removed < shelf_.receipts.size()) report.title = shelf_.receipts[removed].Title();

  if (drop) {
    CFileException error;
    bool gone;
    if (number == shelf_.lastNumber) {
      gone = fileSystem_.Remove(PathOf(name), &error);
    } else {
      CFile file;
      gone = file.Open(fileSystem_, PathOf(name).c_str(),
                       CFile::kModeReadWrite | CFile::kModeCreate | CFile::kShareExclusive, &error);
    }
    if (!gone) {
      report.status = 2;
      report.line = WideToUtf8(L"Can't drop " + name + L": " + error.Describe());
      return report;
    }
    fileSystem_.FlushFolder(folder_);
    report.status = 0;
    report.line = "Dropped the receipt of " +
                  (report.title.empty() ? WideToUtf8(name) : report.title) +
                  ": its bytes stay as they are.";
    return report;
  }

  for (const UnreadableReceipt& bad : shelf_.unreadable)
    if (bad.number > number)
      return Refused(L"The receipt " + bad.name + L" cannot be read (" + bad.problem +
                     L"), so what it changed is unknown. Nothing was changed.");
  std::vector<ReceiptStatus> statuses = JudgeReceipts(held_, folder_, shelf_);
  if (statuses[removed].state == ReceiptState::kStale)
    return Refused(Utf8ToWide(report.title) + L" cannot be removed: its receipt is stale (" +
                   statuses[removed].why + L"). Nothing was changed.");
  std::vector<std::wstring> names = FolderFileNames();
  for (size_t r = removed; r < shelf_.receipts.size(); ++r) {
    CFileException error;
    if (!held_.Hold(PathOf(shelf_.receipts[r].name), CFile::kModeReadWrite | CFile::kShareExclusive,
                    &error))
      throw error;
    names.push_back(shelf_.receipts[r].name);
  }
  reader_ = std::make_unique<FolderReader>(held_, folder_);

  JournalPlan plan;
  {
    OverlayFileSystem overlay(held_, OpenScratchFile(nullptr));
    Plan(overlay, removed);
    overlayFiles_.clear();
    CFileException error;
    if (!PlanJournalFromOverlay(overlay, held_, folder_, names, &plan, &error)) throw error;
    // A file cut short: its cut bytes are saved too.
    for (uint32_t i = 0; i < plan.files.size(); ++i) {
      const JournalFile& file = plan.files[i];
      if (file.lengthAfter < file.lengthBefore)
        plan.writes.push_back({i, file.lengthAfter, file.lengthBefore - file.lengthAfter, {}});
    }
    std::vector<std::unique_ptr<CFile>> files;
    std::vector<CFile*> open;
    for (const JournalFile& file : plan.files) {
      files.push_back(std::make_unique<CFile>());
      if (!files.back()->Open(held_, PathOf(file.name).c_str(),
                              CFile::kModeReadWrite | CFile::kShareExclusive, &error))
        throw error;
      open.push_back(files.back().get());
    }
    reader_.reset();
    std::wstring refusal;
    if (!WriteJournal(held_, folder_, plan, open, &refusal))
      return Refused(L"Can't write the journal (" + refusal + L"). Nothing was changed.");
    try {
      ApplyOverlay(overlay, folder_, plan, open);
      CFileException failure;
      if (!RemoveJournal(held_, folder_, &failure)) throw failure;
    } catch (const CFileException& failure) {
      JournalReport back = RollBack(held_, folder_, open);
      // No journal left: only the last flush of the folder failed, after the journal was gone,
      // and the removal is done.
      if (back.outcome == JournalOutcome::kNone) return Removed(report);
      report.status = 2;
      report.line = WideToUtf8(
          failure.Describe() +
          (back.outcome == JournalOutcome::kRolledBack
               ? L". Nothing was changed: every file was put back as it was."
               : L". Not every file could be put back: run this again, and it will finish "
                 L"putting them back first."));
      return report;
    }
  }
  return Removed(report);
}

RemovalReport Removed(RemovalReport report) {
  report.status = 0;
  report.line = "Removed " + report.title + ": its bytes are back as they were before it.";
  return report;
}

// Empty receipts at the end of the numbers are no longer needed to keep them dense.
void RemoveTrailingEmpty(FileSystem& fileSystem, const std::wstring& folder) {
  uint32_t last = 0;
  for (uint32_t number = 1; number <= kMaxReceipts; ++number) {
    if (fileSystem.GetInfo(InFolder(folder, ReceiptName(number))).kind == FileKind::kMissing) break;
    last = number;
  }
  bool removed = false;
  for (uint32_t number = last; number >= 1; --number) {
    std::wstring path = InFolder(folder, ReceiptName(number));
    FileInfo info = fileSystem.GetInfo(path);
    if (info.kind != FileKind::kRegular || info.size != 0) break;
    if (!fileSystem.Remove(path, nullptr)) break;
    removed = true;
  }
  if (removed) {
    try {
      fileSystem.FlushFolder(folder);
    } catch (const CFileException&) {
    }
  }
}

RemovalReport RemoveOrDrop(FileSystem& fileSystem, const std::wstring& folder, uint32_t number,
                           bool drop) {
  RemovalReport report;
  try {
    Removal removal(fileSystem, folder);
    report = removal.Remove(number, drop);
  } catch (const CFileException& error) {
    report.status = 2;
    report.line = WideToUtf8(error.Describe() + L". Nothing was changed.");
  } catch (const std::bad_alloc&) {
    report.status = 2;
    report.line = "Out of memory. Nothing was changed.";
  }
  if (report.status == 0) RemoveTrailingEmpty(fileSystem, folder);
  return report;
}

}  // namespace

uint32_t FindInstallOf(FileSystem& fileSystem, const std::wstring& folder, CFile& patch,
                       std::wstring* why) {
  ContentHash identity;
  if (!ReadPatchIdentity(patch, &identity)) {
    *why = L"the patch data cannot be read";
    return 0;
  }
  ReceiptShelf shelf = ReadReceipts(fileSystem, folder);
  size_t found = FindReceiptOf(shelf, identity);
  if (found == SIZE_MAX) {
    *why = L"this patch is not installed here: the folder keeps no receipt of it";
    return 0;
  }
  return shelf.receipts[found].number;
}

RemovalReport RemoveReceipt(FileSystem& fileSystem, const std::wstring& folder, uint32_t number) {
  return RemoveOrDrop(fileSystem, folder, number, false);
}

RemovalReport DropReceipt(FileSystem& fileSystem, const std::wstring& folder, uint32_t number) {
  return RemoveOrDrop(fileSystem, folder, number, true);
}
