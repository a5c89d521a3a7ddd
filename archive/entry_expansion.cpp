// Expansion of a compressed entry into an uncompressed copy at the end of its archive, and new
// content for an entry, appended the same way.
//
// Archives grow only in whole 2048-byte blocks: the copy starts on a multiple of 2048 (zero fill
// before it when the archive's end is not aligned) and is followed by zeros up to the next
// multiple. The old compressed bytes stay behind, unreferenced.
//
// A section's first entry is never expanded: the index has no section numbers, only records whose
// offset is 0 where a section starts, and the copy's offset is never 0. Moving that entry would
// join its section to the one before it, and every later archive would open the wrong section.
// For the same reason no copy is ever placed at offset 0.
//
// Order matters for a crash at any moment. Everything that can refuse the expansion (range, the
// section start, the entry's place, decoding, the 4 GiB limit, opening the index for writing) is
// settled before the first byte is appended. The copy is flushed to disk before the index record is
// rewritten, and the index is flushed after it, so the record on disk points either at the old
// compressed bytes or at a copy that is really there; unless the caller keeps a journal that can
// put both back (SetFlushEachExpansion), and flushes once at its end.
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
  // A reader of the index (the authors' tool) holds it for a moment: wait it out.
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
