#include "archive/archive_file.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "archive/index_sections.h"
#include "platform/file_system.h"

namespace {

wchar_t LowerAscii(wchar_t c) {
  return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c;
}

}  // namespace

bool EndsWithNoCase(const wchar_t* text, const wchar_t* suffix) {
  if (!text || !suffix || !*text || !*suffix) return false;
  size_t textLength = wcslen(text), suffixLength = wcslen(suffix);
  if (textLength < suffixLength) return false;
  const wchar_t* tail = text + textLength - suffixLength;
  for (size_t i = 0; i < suffixLength; ++i) {
    if (LowerAscii(tail[i]) != LowerAscii(suffix[i])) return false;
  }
  return true;
}

CZEPHFile_BIN_TQ4::CZEPHFile_BIN_TQ4() : entryCount_(0), sectionBase_(0) {}

CZEPHFile_BIN_TQ4::~CZEPHFile_BIN_TQ4() = default;

namespace {

constexpr uint32_t kNoSection = 4;

// The section an archive's name selects: 0..3 for a name ending in 0.bin .. 3.bin (any case of
// the letters), kNoSection for any other.
uint32_t SectionFromName(const wchar_t* path) {
  static const wchar_t* const kSuffixes[] = {L"0.bin", L"1.bin", L"2.bin", L"3.bin"};
  uint32_t section = 0;
  while (section < kNoSection && !EndsWithNoCase(path, kSuffixes[section])) ++section;
  return section;
}

// The index beside the archive: its name with the digit and ".bin" replaced by ".idx", so the
// index follows the archive name's letter case.
std::wstring IndexPathFor(const wchar_t* archivePath) {
  std::wstring indexPath = archivePath;
  indexPath.replace(indexPath.size() - 5, 5, L".idx");
  return indexPath;
}

// False, with `error` saying why, when `file` is to be written and has other names.
bool RefuseOtherNames(CFile& file, bool forWriting, CFileException* error) {
  if (!forWriting || !HasOtherNames(file)) return true;
  if (error) *error = CFileException(file.GetFileName(), CFileException::kOpen, kOtherNamesText);
  return false;
}

}  // namespace

bool CZEPHFile_BIN_TQ4::Open(FileSystem& fileSystem, const wchar_t* path, unsigned flags,
                             CFileException* error) {
  return Open(fileSystem, path, flags, nullptr, error);
}

bool CZEPHFile_BIN_TQ4::Open(FileSystem& fileSystem, const wchar_t* path, unsigned flags,
                             std::shared_ptr<const IndexImage> index, CFileException* error) {
  entries_.reset();
  index_.reset();
  entryCount_ = 0;
  copies_.clear();
  if (!CFile::Open(fileSystem, path, flags, error)) return false;
  bool forWriting = (flags & kModeReadWrite) != 0;
  uint32_t section = SectionFromName(path);
  std::wstring indexPath = section == kNoSection ? std::wstring() : IndexPathFor(path);
  unsigned share = (flags & kShareExclusive) ? kShareExclusive : kShareDenyWrite;
  if (!RefuseOtherNames(*this, forWriting, error) || section == kNoSection ||
      !ReadIndex(indexPath, share, forWriting, std::move(index), error) || !CopySection(section)) {
    entries_.reset();
    index_.reset();
    entryCount_ = 0;
    Close();
    return false;
  }
  indexPath_ = indexPath;
  openedLength_ = GetLength();
  return true;
}

namespace {

// Reads the `count` records of `index` and applies the flag rule to them; null when they cannot
// all be read (an index changed or cut short under us is as unusable as a missing one).
std::shared_ptr<IndexImage> ReadImage(CFile& index, const std::wstring& path, uint32_t count) {
  auto image = std::make_shared<IndexImage>();
  image->path = path;
  if (count > 0) {
    // Not zero-filled: every byte is read into.
    image->records.reset(new (std::nothrow) uint8_t[static_cast<size_t>(count) * kIndexEntryBytes]);
    if (!image->records ||
        index.ReadAt(0, image->records.get(), count * kIndexEntryBytes) != count * kIndexEntryBytes)
      return nullptr;
  }
  image->count = count;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* record = image->records.get() + static_cast<size_t>(i) * kIndexEntryBytes;
    IndexEntry entry = ParseIndexEntry(record);
    if (StartsASection(entry) || entry.compressed == 0 || entry.size != 0) continue;
    entry.compressed = 0;
    SerializeIndexEntry(entry, record);
  }
  image->sectionStarts = FindSectionStarts(image->records.get(), count);
  return image;
}

}  // namespace

bool CZEPHFile_BIN_TQ4::ReadIndex(const std::wstring& indexPath, unsigned share, bool forWriting,
                                  std::shared_ptr<const IndexImage> given, CFileException* error) {
  CFile index;
  if (!index.Open(*GetFileSystem(), indexPath.c_str(), kModeRead | share, error)) return false;
  // The index is written later, by an expansion: one with other names is refused now.
  if (!RefuseOtherNames(index, forWriting, error)) return false;
  // Divided in 64 bits: an index of 128 GiB or more must not wrap to a small count.
  uint64_t length = index.GetLength();
  uint64_t records = length / kIndexEntryBytes;
  if (records > UINT32_MAX / kIndexEntryBytes) return false;
  uint32_t count = static_cast<uint32_t>(records);
  if (given && given->path == indexPath && given->count == count) {
    index_ = std::move(given);
    return true;
  }
  index_ = ReadImage(index, indexPath, count);
  return index_ != nullptr;
}

bool CZEPHFile_BIN_TQ4::CopySection(uint32_t section) {
  const std::vector<uint32_t>& starts = index_->sectionStarts;
  if (section >= starts.size()) return false;
  uint32_t first = starts[section];
  uint32_t last = section + 1 < starts.size() ? starts[section + 1] : index_->count;
  size_t bytes = static_cast<size_t>(last - first) * kIndexEntryBytes;
  entries_.reset(new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1]);
  if (!entries_) return false;
  if (bytes > 0)
    memcpy(entries_.get(), index_->records.get() + static_cast<size_t>(first) * kIndexEntryBytes,
           bytes);
  entryCount_ = last - first;
  sectionBase_ = first;
  return true;
}

IndexEntry CZEPHFile_BIN_TQ4::GetIndexEntry(uint32_t n) const {
  if (n >= entryCount_) return IndexEntry();
  return ParseIndexEntry(entries_.get() + static_cast<size_t>(n) * kIndexEntryBytes);
}

void CZEPHFile_BIN_TQ4::SetIndexEntry(uint32_t n, const IndexEntry& entry) {
  SerializeIndexEntry(entry, entries_.get() + static_cast<size_t>(n) * kIndexEntryBytes);
}

uint32_t CZEPHFile_BIN_TQ4::GetEntryOffset(uint32_t n) const {
  return static_cast<uint32_t>(GetIndexEntry(n).offset);
}

uint32_t CZEPHFile_BIN_TQ4::GetEntryStoredSize(uint32_t n) const {
  if (IsEntryCompressed(n) && GetEntrySize(n) == 0) return 0;
  return static_cast<uint32_t>(GetIndexEntry(n).storedSize);
}

uint32_t CZEPHFile_BIN_TQ4::GetEntrySize(uint32_t n) const {
  uint64_t size = GetIndexEntry(n).size;
  for (uint64_t ignored : kIgnoredSizes) {
    if (size == ignored) return 0;
  }
  return static_cast<uint32_t>(size);
}

bool CZEPHFile_BIN_TQ4::IsEntryCompressed(uint32_t n) const {
  return GetIndexEntry(n).compressed != 0;
}

bool CZEPHFile_BIN_TQ4::LiesInsideArchive(uint32_t n) const {
  if (copies_.count(n)) return true;
  return uint64_t{GetEntryOffset(n)} + GetEntryStoredSize(n) <= openedLength_;
}

bool CZEPHFile_BIN_TQ4::IsEntryAddressable(uint32_t n) const {
  constexpr uint64_t k4GiB = uint64_t{1} << 32;
  IndexEntry entry = GetIndexEntry(n);
  if (entry.offset >= k4GiB || entry.storedSize >= k4GiB) return false;
  if (entry.offset + entry.storedSize > k4GiB) return false;
  return entry.compressed == 0 || entry.size < k4GiB;
}
