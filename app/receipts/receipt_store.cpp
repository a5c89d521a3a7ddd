/*
 * Keeps the numbered receipts of one data folder: it finds free numbers, empties, removes and
 * rewrites receipts, and looks them up by number, name, patch or byte range. Finding a free number
 * probes the folder on each call, while the look-ups work on a shelf that is read once and held by
 * the object. An index from a look-up belongs to that shelf, and the judgements share it. Writing
 * or removing a receipt here does not refresh what is held.
 */
#include "app/receipts/receipt_store.h"

#include "app/patch/patch_identity.h"
#include "platform/file_system.h"

const wchar_t kNoReceiptNumberLeft[] =
    L"Nothing was changed: every receipt number up to 9999 is taken in this folder, so this "
    L"install could not be taken back. Remove the latest installed patch first "
    L"(linkpatch-tool uninstall).";

ReceiptStore::ReceiptStore(FileSystem& files, const std::wstring& folder)
    : files_(files), folder_(folder) {}

std::wstring ReceiptStore::PathOf(uint32_t number) const {
  return InFolder(folder_, ReceiptName(number));
}

uint32_t ReceiptStore::NextNumber() {
  // Only a missing file frees a number; an emptied receipt still holds its own. Numbers start at
  // 1, which leaves 0 to mean none.
  for (uint32_t number = 1; number <= kMaxReceipts; ++number)
    if (files_.GetInfo(PathOf(number)).kind == FileKind::kMissing) return number;
  return 0;
}

bool ReceiptStore::AnyNumberLeft() {
  // A free last number settles it. If it is taken there may still be a gap: with 9999 present and
  // 2 missing, the scan finds 2.
  if (files_.GetInfo(PathOf(kMaxReceipts)).kind == FileKind::kMissing) return true;
  return NextNumber() != 0;
}

void ReceiptStore::RemoveTrailingEmpty() {
  uint32_t last = 0;
  for (uint32_t number = 1; number <= kMaxReceipts; ++number) {
    if (files_.GetInfo(PathOf(number)).kind == FileKind::kMissing) break;
    last = number;
  }
  bool removed = false;
  // Walks back from the last number before the first gap and stops at the first receipt with
  // content. With 1 and 3 filled and 2, 4 and 5 empty, 5 and 4 go and 2 stays. With no receipts,
  // last is 0 and the loop never starts.
  for (uint32_t number = last; number >= 1; --number) {
    FileInfo info = files_.GetInfo(PathOf(number));
    if (info.kind != FileKind::kRegular || info.size != 0) break;
    if (!files_.Remove(PathOf(number), nullptr)) break;
    removed = true;
  }
  if (removed) {
    try {
      files_.FlushFolder(folder_);
    } catch (const CFileException&) {
    }
  }
}

bool ReceiptStore::Forget(uint32_t number, CFileException* error) {
  bool gone;
  // A hole in the middle would be the next number handed out, placing a new install before older
  // ones. So an inner receipt is emptied by the create mode and keeps its number.
  if (number == Shelf().lastNumber) {
    gone = files_.Remove(PathOf(number), error);
  } else {
    CFile file;
    gone = file.Open(files_, PathOf(number).c_str(),
                     CFile::kModeReadWrite | CFile::kModeCreate | CFile::kShareExclusive, error);
  }
  if (gone) files_.FlushFolder(folder_);
  return gone;
}

const ReceiptShelf& ReceiptStore::Shelf() {
  if (!shelf_) shelf_ = ReadReceipts(files_, folder_);
  return *shelf_;
}

const ReceiptShelf& ReceiptStore::ShelfIfReadable() {
  try {
    return Shelf();
  } catch (const CFileException&) {
    // Receipts that cannot be read name nobody.
    shelf_ = ReceiptShelf();
    return *shelf_;
  }
}

const std::vector<ReceiptStatus>& ReceiptStore::Judged() {
  if (!judged_) judged_ = JudgeReceipts(files_, folder_, Shelf());
  return *judged_;
}

bool ReceiptStore::Stale(size_t r, std::wstring* why) {
  const ReceiptStatus& status = Judged()[r];
  if (status.state != ReceiptState::kStale) return false;
  if (why) *why = status.why;
  return true;
}

size_t ReceiptStore::ByNumber(uint32_t number) {
  const ReceiptShelf& shelf = Shelf();
  for (size_t r = 0; r < shelf.receipts.size(); ++r)
    if (shelf.receipts[r].number == number) return r;
  return SIZE_MAX;
}

const UnreadableReceipt* ReceiptStore::UnreadableByNumber(uint32_t number) {
  for (const UnreadableReceipt& bad : Shelf().unreadable)
    if (bad.number == number) return &bad;
  return nullptr;
}

size_t ReceiptStore::ByIdentity(const ContentHash& identity) {
  return FindReceiptOf(Shelf(), identity);
}

size_t ReceiptStore::ByName(const std::string& name) {
  const ReceiptShelf& shelf = Shelf();
  // Testing r before decreasing it gives size - 1 down to 0 without wrapping, and no pass on an
  // empty shelf. Going backwards makes the latest match win.
  for (size_t r = shelf.receipts.size(); r-- > 0;) {
    const Receipt& receipt = shelf.receipts[r];
    if (receipt.Title() == name || receipt.about.name == name || receipt.about.patchFile == name)
      return r;
  }
  return SIZE_MAX;
}

uint32_t ReceiptStore::InstallOf(CFile& patch, std::wstring* why) {
  ContentHash identity;
  if (!ReadPatchIdentity(patch, &identity)) {
    *why = L"the patch data cannot be read";
    return 0;
  }
  size_t found = ByIdentity(identity);
  if (found == SIZE_MAX) {
    *why = L"this patch is not installed here: the folder keeps no receipt of it";
    return 0;
  }
  return Shelf().receipts[found].number;
}

void ReceiptStore::Rewrite(FileSystem& into, size_t r, const JournalPlan& plan,
                           const JournalSavedSource& saved) {
  CFile out;
  CFileException error;
  if (!out.Open(into, InFolder(folder_, Shelf().receipts[r].name).c_str(),
                CFile::kModeReadWrite | CFile::kModeCreate | CFile::kShareExclusive, &error))
    throw error;
  WriteJournalFile(out, plan, saved);
}

void ReceiptStore::Empty(FileSystem& into, size_t r) {
  CFile emptied;
  CFileException error;
  // The open does all the work: create mode cuts the file to nothing, and its name stays taken.
  if (!emptied.Open(into, InFolder(folder_, Shelf().receipts[r].name).c_str(),
                    CFile::kModeReadWrite | CFile::kModeCreate | CFile::kShareExclusive, &error))
    throw error;
}

size_t ReceiptStore::ChangedBy(const std::wstring& name, uint64_t from, uint64_t to) {
  const ReceiptShelf& shelf = ShelfIfReadable();
  for (size_t r = shelf.receipts.size(); r-- > 0;) {
    const Receipt& receipt = shelf.receipts[r];
    int file = receipt.FileNumber(name);
    if (file < 0) continue;
    // Both ranges are half-open, so touching is not overlapping: a write of 8 bytes at 100 matches
    // [107, 120) but not [108, 120).
    for (const ScannedWrite& write : receipt.writes)
      if (write.file == static_cast<uint32_t>(file) && write.offset < to &&
          from < write.offset + write.length)
        return r;
  }
  return SIZE_MAX;
}

bool ReceiptStore::WasBeforeInstalls(const std::wstring& name, uint64_t offset, uint64_t length,
                                     CFile& file, const ContentHash& before) {
  const ReceiptShelf& shelf = ShelfIfReadable();
  if (shelf.receipts.empty()) return false;
  FolderReader reader(files_, folder_);
  std::vector<uint8_t> piece;
  // The bytes before the last install, before the last two, ... before every one.
  for (size_t first = shelf.receipts.size(); first-- > 0;) {
    CContentHasher hasher;
    bool covered = false, read = true;
    // With three receipts the passes ask for the state after index 1, after index 0, then before
    // all; the special value replaces 0 - 1, which would wrap.
    for (const RangePiece& part :
         CoverRange(shelf, first == 0 ? kBeforeEveryReceipt : first - 1, name, offset, length)) {
      piece.resize(static_cast<size_t>(part.length));
      if (part.receipt == RangePiece::kInFolder) {
        file.Seek(static_cast<int64_t>(part.offset), CFile::kBegin);
        read = file.Read(piece.data(), static_cast<uint32_t>(part.length)) == part.length;
      } else {
        const Receipt& receipt = shelf.receipts[part.receipt];
        const ScannedWrite& write = receipt.writes[part.write];
        // For a write at 100 whose old bytes are saved at 5000, a part at 104 gives into = 4 and
        // is read from 5004. A part that reaches past savedLength counts as unread.
        uint64_t into = part.offset - write.offset;
        read = into + part.length <= write.savedLength &&
               reader.Read(receipt.name, write.savedAt + into, part.length, piece.data());
        covered = true;
      }
      if (!read) break;
      hasher.Update(piece.data(), piece.size());
    }
    // Without `covered` the hash would only be of the present bytes, which says nothing of an
    // earlier state. A failed read spoils just this pass; older states are still tried.
    if (read && covered && hasher.Finish() == before) return true;
  }
  return false;
}
