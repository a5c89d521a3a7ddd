/*
 * Builds a data folder in memory and turns it into file bytes. The entry lists are the only state;
 * offsets are not stored but recomputed by adding up stored sizes and rounding to 16. OffsetOf,
 * ArchiveBytes and IndexBytes each do this for themselves, so a change to the layout rule must be
 * made in all three.
 */
#include "authoring/data_folder.h"

#include "archive/folder_files.h"
#include "archive/index_entry.h"
#include "authoring/sample_bytes.h"
#include "platform/round_up.h"

namespace {

uint64_t Align16(uint64_t value) {
  return RoundUp(value, 16);
}

}  // namespace

FolderEntry PlainEntry(Bytes bytes) {
  FolderEntry entry;
  // Taken before the move below, which gives the contents of `bytes` away.
  entry.size = bytes.size();
  entry.stored = std::move(bytes);
  return entry;
}

FolderEntry ChunkedEntry(const Bytes& content, const ChunkedOptions& options) {
  FolderEntry entry;
  entry.stored = MakeChunkedEntry(content.data(), static_cast<uint32_t>(content.size()), options);
  entry.size = content.size();
  entry.compressed = true;
  return entry;
}

// Lengths run from 8 to 47 bytes, so no entry is empty, and the seed varies with archive and entry
// number.
DataFolder DataFolder::Generate(LayoutType layoutType, uint32_t seed) {
  DataFolder folder;
  EntryCounts counts = ExpectedEntryCounts(layoutType);
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    folder.archives[a].reserve(counts[a]);
    for (uint32_t n = 0; n < counts[a]; ++n)
      folder.archives[a].push_back(PlainEntry(PatternBytes(seed + a * 100000 + n, 8 + n % 40)));
  }
  return folder;
}

// Stored sizes of 8, 9 and 17 bytes give offsets 0, 16 and 32, and the next entry would start at
// 64.
uint64_t DataFolder::OffsetOf(uint32_t archive, uint32_t n) const {
  uint64_t offset = 0;
  for (uint32_t i = 0; i < n; ++i) offset = Align16(offset + archives[archive][i].stored.size());
  return offset;
}

Bytes DataFolder::ArchiveBytes(uint32_t archive) const {
  Bytes out;
  for (const FolderEntry& entry : archives[archive]) {
    // Padding goes in before an entry, not after it, so the archive ends with the last entry's
    // last byte.
    out.resize(Align16(out.size()), 0);
    out.insert(out.end(), entry.stored.begin(), entry.stored.end());
  }
  return out;
}

Bytes DataFolder::IndexBytes() const {
  Bytes out;
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    uint64_t offset = 0;
    for (const FolderEntry& entry : archives[a]) {
      IndexEntry record;
      record.offset = entry.offsetOverride ? entry.offsetOverride : offset;
      record.size = entry.size;
      record.storedSize = entry.storedSizeOverride ? entry.storedSizeOverride : entry.stored.size();
      record.compressed = entry.compressed ? 1 : 0;
      uint8_t bytes[kIndexEntryBytes];
      SerializeIndexEntry(record, bytes);
      out.insert(out.end(), bytes, bytes + kIndexEntryBytes);
      // Advances by the real stored size even when an override was written, so the entries after
      // it keep their true offsets.
      offset = Align16(offset + entry.stored.size());
    }
  }
  return out;
}

void DataFolder::Write(const std::string& folder) const {
  for (uint32_t a = 0; a < kArchiveCount; ++a)
    WriteFileBytes(ArchivePath(folder, a), ArchiveBytes(a));
  WriteFileBytes(DataFolderIndexPath(folder), IndexBytes());
}
