/*
 * Loads the numbered receipts of a data folder and decides whether each still matches the files.
 * ReadReceipts fills a shelf in install order, and the other functions refer to receipts by their
 * index on it, not by their number. JudgeReceipts checks file lengths first, then has CoverRange
 * split each written range among the folder and later receipts, reads the pieces through one
 * FolderReader and compares their hash with the recorded one. The shelf holds only places and
 * hashes of saved bytes, so the receipt files must stay unchanged in the folder while it is
 * judged.
 */
#include "app/receipts/receipt.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "app/change/journal_records.h"
#include "platform/file_system.h"

std::wstring ReceiptName(uint32_t number) {
  wchar_t name[40];
  swprintf(name, sizeof name / sizeof name[0], L"linkpatch.receipt.%04u", number);
  return name;
}

// The index found is the number that the receipt's writes carry in their file field. Callers must
// test for -1 before casting it to unsigned.
int Receipt::FileNumber(const std::wstring& fileName) const {
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i].name == fileName) return static_cast<int>(i);
  return -1;
}

std::string Receipt::Title() const {
  if (!about.name.empty())
    return about.version.empty() ? about.name : about.name + " " + about.version;
  if (!about.patchFile.empty()) return about.patchFile;
  // Narrowing character by character loses nothing here, because ReceiptName produces plain ASCII.
  return std::string(name.begin(), name.end());
}

ReceiptShelf ReadReceipts(FileSystem& fileSystem, const std::wstring& folder) {
  ReceiptShelf shelf;
  for (uint32_t number = 1; number <= kMaxReceipts; ++number) {
    std::wstring name = ReceiptName(number), path = InFolder(folder, name);
    FileInfo info = fileSystem.GetInfo(path);
    // The first missing number ends the search, so a receipt beyond a gap would not be seen. This
    // is why a receipt taken back before the last one stays as an empty file.
    if (info.kind == FileKind::kMissing) break;
    // Set before the kind and size are looked at, so that empty and unreadable receipts also keep
    // their numbers in use.
    shelf.lastNumber = number;
    if (info.kind != FileKind::kRegular) {
      shelf.unreadable.push_back({number, name, L"it is not a regular file"});
      continue;
    }
    if (info.size == 0) continue;  // taken back
    CFile file;
    CFileException error;
    if (!file.Open(fileSystem, path.c_str(), CFile::kModeRead | CFile::kShareDenyWrite, &error))
      throw error;
    ScannedJournal scanned = ScanJournal(file, true);
    // A complete journal is still turned away when the scan reports a problem. The scan's own
    // words are passed on, and "it is damaged" is used only when it gave none and the version is
    // not the cause.
    if (scanned.state != ScannedJournal::kComplete || !scanned.problem.empty()) {
      std::wstring problem = scanned.state == ScannedJournal::kOtherVersion ? scanned.problem
                             : scanned.problem.empty()                      ? L"it is damaged"
                                                                            : scanned.problem;
      shelf.unreadable.push_back({number, name, problem});
      continue;
    }
    Receipt receipt;
    receipt.number = number;
    receipt.name = name;
    receipt.about = scanned.about;
    receipt.files = std::move(scanned.files);
    receipt.writes = std::move(scanned.writes);
    receipt.bytes = file.GetLength();
    shelf.receipts.push_back(std::move(receipt));
  }
  return shelf;
}

size_t FindReceiptOf(const ReceiptShelf& shelf, const ContentHash& identity) {
  // Walks down from the end so that the latest install wins. The test comes before the decrement:
  // with three receipts r takes 2, 1, 0, and with none the body never runs.
  for (size_t r = shelf.receipts.size(); r-- > 0;)
    if (shelf.receipts[r].about.present && shelf.receipts[r].about.identity == identity) return r;
  return SIZE_MAX;
}

std::string InstalledAtText(int64_t installedAt) {
  // Days and seconds of the day, then the civil date of the day number (proleptic Gregorian),
  // without the C library's time zone and thread-safety questions.
  int64_t days = installedAt / 86400, seconds = installedAt % 86400;
  // Division rounds toward zero, so a time before 1970 leaves negative seconds: -1 gives day 0 and
  // second -1, corrected here to day -1 and second 86399, which is 23:59 on 1969-12-31.
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  // Counts days from 0000-03-01, so that a leap day falls at the end of its year. For time 0: day
  // 719468 is in era 4, day 135080 of it, year 369, day 306 of that year; shifted is 10, giving
  // day 1, month 1 and year 369 + 1600 + 1 = 1970.
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t shifted = (5 * dayOfYear + 2) / 153;
  int64_t day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
  int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[128];
  snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld UTC",
           static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
           static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60));
  return text;
}

std::vector<RangePiece> CoverRange(const ReceiptShelf& shelf, size_t after,
                                   const std::wstring& name, uint64_t offset, uint64_t length) {
  // The parts not yet covered, in file order; each later receipt takes what it wrote of them.
  std::vector<std::pair<uint64_t, uint64_t>> open = {{offset, offset + length}};
  std::vector<RangePiece> pieces;
  // With kBeforeEveryReceipt the addition wraps to 0, so the walk starts at the first receipt. It
  // ends early once nothing is left open.
  for (size_t r = after + 1; r < shelf.receipts.size() && !open.empty(); ++r) {
    const Receipt& later = shelf.receipts[r];
    int file = later.FileNumber(name);
    if (file < 0) continue;
    for (size_t w = 0; w < later.writes.size(); ++w) {
      const ScannedWrite& write = later.writes[w];
      if (write.file != static_cast<uint32_t>(file)) continue;
      uint64_t start = write.offset, end = write.offset + write.length;
      std::vector<std::pair<uint64_t, uint64_t>> left;
      // Splits each open part around the write. With [100, 200) open, a write of [120, 140)
      // becomes a piece and leaves [100, 120) and [140, 200). If a later receipt wrote [130, 160),
      // it gets only [140, 160), because the bytes before 140 are already assigned to the earlier
      // one.
      for (auto [from, to] : open) {
        uint64_t a = std::max(from, start), b = std::min(to, end);
        if (a >= b) {
          left.push_back({from, to});
          continue;
        }
        pieces.push_back({a, b - a, r, w});
        if (from < a) left.push_back({from, a});
        if (b < to) left.push_back({b, to});
      }
      open = std::move(left);
    }
  }
  for (auto [from, to] : open) pieces.push_back({from, to - from, RangePiece::kInFolder, 0});
  // Pieces were added receipt by receipt with the folder's last; hashing needs them in file order.
  std::sort(pieces.begin(), pieces.end(),
            [](const RangePiece& a, const RangePiece& b) { return a.offset < b.offset; });
  return pieces;
}

FolderReader::FolderReader(FileSystem& fileSystem, const std::wstring& folder)
    : fileSystem_(fileSystem), folder_(folder) {}
FolderReader::~FolderReader() = default;

CFile* FolderReader::Get(const std::wstring& name) {
  for (auto& [known, file] : open_)
    if (known == name) return file.get();
  std::wstring path = InFolder(folder_, name);
  auto file = std::make_unique<CFile>();
  if (fileSystem_.GetInfo(path).kind != FileKind::kRegular) {
    // Remembers the absence too, so a name without a regular file stays null for this reader's
    // lifetime, even if the file appears later.
    open_.push_back({name, nullptr});
    return nullptr;
  }
  CFileException error;
  if (!file->Open(fileSystem_, path.c_str(), CFile::kModeRead | CFile::kShareDenyWrite, &error))
    throw error;
  open_.push_back({name, std::move(file)});
  // The pointer stays good when open_ grows, since only the owning pointers move, not the files.
  return open_.back().second.get();
}

bool FolderReader::Read(const std::wstring& name, uint64_t offset, uint64_t length, uint8_t* out) {
  CFile* file = Get(name);
  if (!file) return false;
  file->Seek(static_cast<int64_t>(offset), CFile::kBegin);
  while (length > 0) {
    // Reads at most 1 MiB at a time, which also keeps the count within 32 bits. A short read
    // returns false with part of the output already filled.
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(length, 1u << 20));
    if (file->Read(out, piece) != piece) return false;
    out += piece;
    length -= piece;
  }
  return true;
}

int64_t FolderReader::Length(const std::wstring& name) {
  CFile* file = Get(name);
  return file ? static_cast<int64_t>(file->GetLength()) : -1;
}

namespace {

// Rebuilds range `write` of receipt `r` as its install left it and compares it with its hash.
bool RangeAsLeft(const ReceiptShelf& shelf, size_t r, const ScannedWrite& write,
                 FolderReader& reader, bool* covered, std::vector<size_t>* by) {
  const Receipt& receipt = shelf.receipts[r];
  const std::wstring& name = receipt.files[write.file].name;
  CContentHasher hasher;
  std::vector<uint8_t> buffer;
  for (const RangePiece& piece : CoverRange(shelf, r, name, write.offset, write.length)) {
    for (uint64_t done = 0; done < piece.length;) {
      uint64_t count = std::min<uint64_t>(piece.length - done, kJournalChunkBytes);
      buffer.resize(static_cast<size_t>(count));
      uint64_t at = piece.offset + done;
      bool read;
      if (piece.receipt == RangePiece::kInFolder) {
        read = reader.Read(name, at, count, buffer.data());
      } else {
        const Receipt& later = shelf.receipts[piece.receipt];
        const ScannedWrite& saved = later.writes[piece.write];
        uint64_t into = at - saved.offset;
        // What can be read back is bounded by the saved length, not the write's length; a piece
        // reaching beyond it makes the whole range fail. The saved bytes are read from the later
        // receipt's own file in the folder.
        read = into + count <= saved.savedLength &&
               reader.Read(later.name, saved.savedAt + into, count, buffer.data());
        *covered = true;
        if (std::find(by->begin(), by->end(), piece.receipt) == by->end())
          by->push_back(piece.receipt);
      }
      if (!read) return false;
      hasher.Update(buffer.data(), buffer.size());
      done += count;
    }
  }
  return hasher.Finish() == write.after;
}

}  // namespace

std::vector<ReceiptStatus> JudgeReceipts(FileSystem& fileSystem, const std::wstring& folder,
                                         const ReceiptShelf& shelf) {
  FolderReader reader(fileSystem, folder);
  std::vector<ReceiptStatus> statuses(shelf.receipts.size());
  for (size_t r = 0; r < shelf.receipts.size(); ++r) {
    const Receipt& receipt = shelf.receipts[r];
    ReceiptStatus& status = statuses[r];
    for (const JournalFile& file : receipt.files) {
      // Only the last receipt on the shelf to list a file can vouch for its length, since a later
      // install may have changed it. A missing file makes every receipt that lists it stale.
      bool lastToChange = true;
      for (size_t later = r + 1; later < shelf.receipts.size(); ++later)
        if (shelf.receipts[later].FileNumber(file.name) >= 0) lastToChange = false;
      int64_t length = reader.Length(file.name);
      if (length < 0) {
        status.state = ReceiptState::kStale;
        status.why = file.name + L" is missing";
        break;
      }
      if (lastToChange && static_cast<uint64_t>(length) != file.lengthAfter) {
        status.state = ReceiptState::kStale;
        status.why = file.name + L" is " + std::to_wstring(length) + L" bytes long, not " +
                     std::to_wstring(file.lengthAfter) + L" as the install left it";
        break;
      }
    }
    if (status.state == ReceiptState::kStale) continue;
    bool covered = false;
    for (const ScannedWrite& write : receipt.writes) {
      // Stops at the first range that fails, so the reason names that one offset. Later receipts
      // met on the way are gathered in overwrittenBy even when the range then fails, so a stale
      // result clears the list below.
      if (!RangeAsLeft(shelf, r, write, reader, &covered, &status.overwrittenBy)) {
        status.state = ReceiptState::kStale;
        status.why = receipt.files[write.file].name + L" was changed at offset " +
                     std::to_wstring(write.offset) + L" since the install";
        break;
      }
    }
    if (status.state == ReceiptState::kStale) {
      status.overwrittenBy.clear();
      continue;
    }
    // They were gathered in the order the ranges met them; sorting puts them in install order.
    std::sort(status.overwrittenBy.begin(), status.overwrittenBy.end());
    if (covered) status.state = ReceiptState::kPartlyOverwritten;
  }
  return statuses;
}
