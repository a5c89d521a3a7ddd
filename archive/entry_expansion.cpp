// Expansion and new content (layout and crash order in entry_expansion.h).
#include "archive/entry_expansion.h"

#include <cstdint>

#include "archive/archive_file.h"
#include "platform/file_system.h"
#include "platform/held_file.h"
#include "platform/round_up.h"

namespace {

const uint8_t kZeroBlock[kArchiveBlockBytes] = {};

void WriteZeros(CFile* file, uint64_t count) {
  file->Write(kZeroBlock, static_cast<uint32_t>(count));
}

uint64_t FillTo2048(uint64_t length) {
  return RoundUp(length, kArchiveBlockBytes) - length;
}

}  // namespace

bool CZEPHFile_BIN_TQ4::GetExpansionOffset(uint32_t size, uint32_t* copyOffset) {
  uint64_t end = GetLength();
  uint64_t offset = end + FillTo2048(end);
  // Entries are addressed with 32-bit offsets; a copy reaching 4 GiB could not be pointed at.
  if (offset + size >= (uint64_t{1} << 32) || offset == 0) return false;
  *copyOffset = static_cast<uint32_t>(offset);
  return true;
}

bool CZEPHFile_BIN_TQ4::ExpandEntry(uint32_t n) {
  if (n >= GetEntryCount()) return false;
  if (!IsEntryCompressed(n)) return true;
  if (StartsSection(n) || !LiesInsideArchive(n)) return false;

  uint32_t copyOffset;
  if (!GetExpansionOffset(GetEntrySize(n), &copyOffset)) return false;
  std::optional<std::vector<uint8_t>> decoded = ReadEntry(n);
  if (!decoded) return false;
  uint32_t size = static_cast<uint32_t>(decoded->size());
  return AppendCopy(n, copyOffset, size, [&] { Write(decoded->data(), size); });
}

bool CZEPHFile_BIN_TQ4::ReplaceEntryContent(uint32_t n, uint32_t size,
                                            const std::function<void()>& write) {
  if (n >= GetEntryCount() || StartsSection(n)) return false;
  uint32_t copyOffset;
  if (!GetExpansionOffset(size, &copyOffset)) return false;
  return AppendCopy(n, copyOffset, size, write);
}

bool CZEPHFile_BIN_TQ4::AppendCopy(uint32_t n, uint32_t copyOffset, uint32_t size,
                                   const std::function<void()>& write) {
  // A reader of the index (the authors' tool) holds it for a moment: wait it out. The index is
  // opened, and found long enough to hold the record, before the archive grows by a byte.
  CFile index;
  if (!OpenWaitingWhileHeld([&](CFileException* error) {
        return index.Open(*GetFileSystem(), indexPath_.c_str(), kModeReadWrite | kShareExclusive,
                          error);
      }))
    return false;
  uint64_t recordPosition = (uint64_t{sectionBase_} + n) * kIndexEntryBytes;
  if (index.GetLength() < recordPosition + kIndexEntryBytes || HasOtherNames(index)) return false;

  uint64_t end = Seek(0, kEnd);
  WriteZeros(this, FillTo2048(end));
  write();
  WriteZeros(this, FillTo2048(size));
  // The copy is on disk before any record points at it.
  if (flushEachExpansion_) Flush();

  IndexEntry entry = UncompressedCopyEntry(copyOffset, size);
  uint8_t record[kIndexEntryBytes];
  SerializeIndexEntry(entry, record);
  index.Seek(static_cast<int64_t>(recordPosition), kBegin);
  index.Write(record, kIndexEntryBytes);
  if (flushEachExpansion_) index.Flush();
  SetIndexEntry(n, entry);
  copies_.insert(n);
  return true;
}
