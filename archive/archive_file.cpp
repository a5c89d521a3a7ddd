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
  entries_.reset();
  entryCount_ = 0;
  copies_.clear();
  if (!CFile::Open(fileSystem, path, flags, error)) return false;
  bool forWriting = (flags & kModeReadWrite) != 0;
  uint32_t section = SectionFromName(path);
  std::wstring indexPath = section == kNoSection ? std::wstring() : IndexPathFor(path);
  unsigned share = (flags & kShareExclusive) ? kShareExclusive : kShareDenyWrite;
  if (!RefuseOtherNames(*this, forWriting, error) || section == kNoSection ||
      !ReadIndex(indexPath, share, forWriting, error) || !MoveToSection(section)) {
    entries_.reset();
    entryCount_ = 0;
    Close();
    return false;
  }
  indexPath_ = indexPath;
  openedLength_ = GetLength();
  return true;
}

bool CZEPHFile_BIN_TQ4::ReadIndex(const std::wstring& indexPath, unsigned share, bool forWriting,
                                  CFileException* error) {
  CFile index;
  if (!index.Open(*GetFileSystem(), indexPath.c_str(), kModeRead | share, error)) return false;
  // The index is written later, by an expansion: one with other names is refused now.
  if (!RefuseOtherNames(index, forWriting, error)) return false;
  // Divided in 64 bits: an index of 128 GiB or more must not wrap to a small count.
  uint64_t records = index.GetLength() / kIndexEntryBytes;
  if (records > UINT32_MAX / kIndexEntryBytes) return false;
  uint32_t count = static_cast<uint32_t>(records);
  if (count == 0) return true;
  entries_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(count) * kIndexEntryBytes]);
  // An index changed or cut short under us is as unusable as a missing one.
  if (!entries_ || index.Read(entries_.get(), count * kIndexEntryBytes) != count * kIndexEntryBytes)
    return false;
  entryCount_ = count;
  return true;
}

std::vector<uint32_t> CZEPHFile_BIN_TQ4::ApplyFlagRule() {
  for (uint32_t i = 0; i < entryCount_; ++i) {
    uint8_t* record = entries_.get() + static_cast<size_t>(i) * kIndexEntryBytes;
    IndexEntry entry = ParseIndexEntry(record);
    if (StartsASection(entry) || entry.compressed == 0 || entry.size != 0) continue;
    entry.compressed = 0;
    SerializeIndexEntry(entry, record);
  }
  return FindSectionStarts(entries_.get(), entryCount_);
}

bool CZEPHFile_BIN_TQ4::MoveToSection(uint32_t section) {
  std::vector<uint32_t> starts = ApplyFlagRule();
  if (section >= starts.size()) return false;
  starts.push_back(entryCount_);
  uint32_t first = starts[section], last = starts[section + 1];
  memmove(entries_.get(), entries_.get() + static_cast<size_t>(first) * kIndexEntryBytes,
          static_cast<size_t>(last - first) * kIndexEntryBytes);
  entryCount_ = last - first;
  sectionBase_ = first;
  return true;
}

IndexEntry CZEPHFile_BIN_TQ4::GetIndexEntry(uint32_t n) const {
  return ParseIndexEntry(entries_.get() + static_cast<size_t>(n) * kIndexEntryBytes);
}

void CZEPHFile_BIN_TQ4::SetIndexEntry(uint32_t n, const IndexEntry& entry) {
  SerializeIndexEntry(entry, entries_.get() + static_cast<size_t>(n) * kIndexEntryBytes);
}

uint32_t CZEPHFile_BIN_TQ4::GetEntryOffset(uint32_t n) {
  return static_cast<uint32_t>(GetIndexEntry(n).offset);
}

uint32_t CZEPHFile_BIN_TQ4::GetEntryStoredSize(uint32_t n) {
  if (IsEntryCompressed(n) && GetEntrySize(n) == 0) return 0;
  return static_cast<uint32_t>(GetIndexEntry(n).storedSize);
}

uint32_t CZEPHFile_BIN_TQ4::GetEntrySize(uint32_t n) {
  uint64_t size = GetIndexEntry(n).size;
  for (uint64_t ignored : kIgnoredSizes) {
    if (size == ignored) return 0;
  }
  return static_cast<uint32_t>(size);
}

bool CZEPHFile_BIN_TQ4::IsEntryCompressed(uint32_t n) {
  return GetIndexEntry(n).compressed != 0;
}

bool CZEPHFile_BIN_TQ4::LiesInsideArchive(uint32_t n) {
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
