/*
 * Judges a data folder after a run by comparing whole files held in memory, and reports the first
 * difference as text. The index from before the run decides which archive each record belongs to;
 * the records at the same position in the before, reference and result indexes are then compared.
 * One check demands the reference's outcome apart from where expanded entries were placed, while
 * the other also accepts records and bytes still as they were, for which it needs the entries
 * decoded beforehand.
 */
#include "tests/folder_check.h"

#include <algorithm>
#include <vector>

#include "archive/archive_file.h"
#include "archive/folder_files.h"
#include "archive/index_entry.h"
#include "platform/utf8.h"

namespace {

// One past the last archive number, so it must be tested for before an owner is used to index
// archives.
constexpr uint32_t kNoArchive = kArchiveCount;

std::string ArchiveName(uint32_t archive) {
  return WideToUtf8(ArchiveFileName(archive));
}

bool Same(const IndexEntry& a, const IndexEntry& b) {
  return a.offset == b.offset && a.size == b.size && a.storedSize == b.storedSize &&
         a.compressed == b.compressed;
}

// Does no bounds check: `i` must be below RecordCount(index).
IndexEntry RecordAt(const Bytes& index, uint32_t i) {
  return ParseIndexEntry(index.data() + static_cast<size_t>(i) * kIndexEntryBytes);
}

uint32_t RecordCount(const Bytes& index) {
  return static_cast<uint32_t>(index.size() / kIndexEntryBytes);
}

// The archive each record of `index` belongs to: a record with offset 0 starts the next section.
std::vector<uint32_t> ArchiveOfRecords(const Bytes& index) {
  // Records before the first offset 0, or in a section past the last archive, keep kNoArchive.
  // Offsets 0, 2048, 0, 4096 give owners 0, 0, 1, 1.
  std::vector<uint32_t> owner(RecordCount(index), kNoArchive);
  int64_t section = -1;
  for (uint32_t i = 0; i < owner.size(); ++i) {
    if (RecordAt(index, i).offset == 0) ++section;
    if (section >= 0 && section < kArchiveCount) owner[i] = static_cast<uint32_t>(section);
  }
  return owner;
}

bool Inside(const Bytes& file, const IndexEntry& entry) {
  // Subtracting after the first test avoids an overflowing offset + storedSize: in a 100-byte
  // file, offset 90 with 20 stored bytes fails because only 10 remain.
  return entry.offset <= file.size() && entry.storedSize <= file.size() - entry.offset;
}

std::string Where(uint32_t record, uint32_t archive) {
  return "index record " + std::to_string(record) + " (" + ArchiveName(archive) + ")";
}

// An expanded copy: what the reference run wrote, at another place past the archive's old end.
bool IsMovedCopy(const IndexEntry& result, const IndexEntry& reference, const IndexEntry& before,
                 uint64_t oldEnd) {
  // Only an entry the reference run changed and left uncompressed may move. With an old end of
  // 5000, offset 6144 (3 * 2048) passes, 4096 lies too low and 6000 is off the boundary.
  return !Same(reference, before) && reference.compressed == 0 && result.compressed == 0 &&
         result.size == reference.size && result.storedSize == reference.storedSize &&
         result.offset % 2048 == 0 && result.offset >= oldEnd;
}

struct Extent {
  uint64_t start, end;
  uint32_t record;
};

std::string FindOverlap(std::vector<Extent> extents, uint32_t archive) {
  std::sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.start < b.start; });
  // After sorting by start, comparing neighbours is enough: if two extents overlap, the earlier
  // one also overlaps its direct successor. Ends are exclusive, so 0..10 and 10..20 do not
  // collide.
  for (size_t i = 1; i < extents.size(); ++i) {
    if (extents[i].start < extents[i - 1].end)
      return Where(extents[i].record, archive) + " overlaps record " +
             std::to_string(extents[i - 1].record);
  }
  return "";
}

std::string CompareOldBytes(const FolderBytes& before, const FolderBytes& reference,
                            const FolderBytes& result) {
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    size_t oldEnd = before.archives[a].size();
    // Both files must reach the old end first, since std::mismatch reads up to oldEnd bytes from
    // each without checking the second one's length.
    if (result.archives[a].size() < oldEnd || reference.archives[a].size() < oldEnd)
      return ArchiveName(a) + " is shorter than before the run";
    auto mismatch = std::mismatch(result.archives[a].begin(), result.archives[a].begin() + oldEnd,
                                  reference.archives[a].begin());
    if (mismatch.first != result.archives[a].begin() + oldEnd)
      return ArchiveName(a) + " differs at byte " +
             std::to_string(mismatch.first - result.archives[a].begin());
  }
  return "";
}

}  // namespace

FolderBytes FolderBytes::Read(const std::string& folder) {
  FolderBytes bytes;
  for (uint32_t a = 0; a < kArchiveCount; ++a)
    bytes.archives[a] = ReadFileBytes(ArchivePath(folder, a));
  bytes.index = ReadFileBytes(DataFolderIndexPath(folder));
  return bytes;
}

void FolderBytes::Write(const std::string& folder) const {
  for (uint32_t a = 0; a < kArchiveCount; ++a) WriteFileBytes(ArchivePath(folder, a), archives[a]);
  WriteFileBytes(DataFolderIndexPath(folder), index);
}

std::string FindInequivalence(const FolderBytes& before, const FolderBytes& reference,
                              const FolderBytes& result) {
  // One owner list and one position serve all three indexes below, so their lengths must agree
  // first.
  if (result.index.size() != reference.index.size() || before.index.size() != result.index.size())
    return "the index changed its length";
  std::vector<uint32_t> owner = ArchiveOfRecords(before.index);
  std::vector<Extent> appended[kArchiveCount];
  for (uint32_t i = 0; i < owner.size(); ++i) {
    IndexEntry b = RecordAt(before.index, i), r = RecordAt(reference.index, i),
               t = RecordAt(result.index, i);
    uint32_t a = owner[i];
    if (a == kNoArchive) {
      if (!Same(t, r)) return "index record " + std::to_string(i) + " differs";
      continue;
    }
    const Bytes& file = result.archives[a];
    if (!Same(t, r) && !IsMovedCopy(t, r, b, before.archives[a].size()))
      return Where(i, a) + " differs";
    if (!Inside(file, t) || !Inside(reference.archives[a], r))
      return Where(i, a) + " points past the archive's end";
    // An accepted record has the reference's storedSize, moved or not, and both ranges were found
    // inside their files, so one length serves both sides.
    if (!std::equal(file.begin() + t.offset, file.begin() + t.offset + t.storedSize,
                    reference.archives[a].begin() + r.offset))
      return Where(i, a) + ": the entry's stored bytes differ";
    // Bytes below the old end are compared as a whole afterwards, so only extents past it are
    // collected for the overlap check.
    if (t.offset >= before.archives[a].size())
      appended[a].push_back({t.offset, t.offset + t.storedSize, i});
  }
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    std::string overlap = FindOverlap(appended[a], a);
    if (!overlap.empty()) return overlap;
  }
  return CompareOldBytes(before, reference, result);
}

DecodedEntries DecodeCompressedEntries(const std::string& beforeFolder) {
  DecodedEntries decoded;
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    CZEPHFile_BIN_TQ4 archive;
    if (!archive.Open(Utf8ToWide(ArchivePath(beforeFolder, a)).c_str(),
                      CFile::kModeRead | CFile::kShareExclusive))
      continue;
    for (uint32_t n = 0; n < archive.GetEntryCount(); ++n) {
      if (!archive.IsEntryCompressed(n)) continue;
      std::optional<Bytes> bytes = archive.ReadEntry(n);
      // GetSectionBase turns the number within the archive into the position in the index file. An
      // entry that cannot be read gets no map element.
      if (bytes) decoded[archive.GetSectionBase() + n] = std::move(*bytes);
    }
  }
  return decoded;
}

std::string FindLostBytes(const FolderBytes& before, const FolderBytes& reference,
                          const DecodedEntries& decoded, const FolderBytes& result) {
  if (result.index.size() != before.index.size()) return "the index changed its length";
  std::vector<uint32_t> owner = ArchiveOfRecords(before.index);
  for (uint32_t i = 0; i < owner.size(); ++i) {
    IndexEntry b = RecordAt(before.index, i), r = RecordAt(reference.index, i),
               t = RecordAt(result.index, i);
    uint32_t a = owner[i];
    bool asBefore = Same(t, b), asReference = Same(t, r);
    if (!asBefore && !asReference) return "index record " + std::to_string(i) + " is new";
    if (a == kNoArchive) continue;
    const Bytes& file = result.archives[a];
    if (!Inside(file, t)) return Where(i, a) + " points past the archive's end";
    // The bytes the entry held before the run: where they were, or as the expansion copied them.
    const uint8_t* old = nullptr;
    if (asBefore && Inside(before.archives[a], b)) old = before.archives[a].data() + b.offset;
    auto copy = decoded.find(i);
    // The size test keeps old[j] in the loop below within the decoded bytes.
    if (!asBefore && copy != decoded.end() && copy->second.size() == t.storedSize)
      old = copy->second.data();
    const uint8_t* wanted = nullptr;
    if (asReference && Inside(reference.archives[a], r))
      wanted = reference.archives[a].data() + r.offset;
    // Each byte is judged alone, so a half-written entry passes: old bytes 1 1 and new bytes 2 2
    // allow 1 2, but 1 3 fails at byte 1. With neither old nor wanted bytes to compare, the first
    // byte already fails.
    for (uint64_t j = 0; j < t.storedSize; ++j) {
      uint8_t got = file[t.offset + j];
      if ((old && got == old[j]) || (wanted && got == wanted[j])) continue;
      return Where(i, a) + ": byte " + std::to_string(j) +
             " of the entry is neither as before "
             "nor as after the run";
    }
  }
  return "";
}
