/*
 * Collects the problems of an open folder instead of stopping at the first one. CheckFolderHealth
 * matches the entry counts to a layout, has CheckIndex look at the raw index as a whole, then
 * passes each entry to CheckEntry, which gives at most one problem. Only compressed entries are
 * decoded; for the rest, where they lie is enough.
 */
#include "tools/folder_health.h"

#include "archive/index_sections.h"
#include "authoring/file_bytes.h"
#include "platform/utf8.h"
#include "tools/progress_bar.h"
#include "tools/tool_output.h"

namespace {

// The index as a whole: whole records, nothing before the first section, four sections.
void CheckIndex(FolderArchives& folder, std::vector<FolderProblem>* problems) {
  Bytes index = ReadFileBytes(WideToUtf8(folder.archives[0].GetIndexPath()));
  // Division drops a trailing part record, so the scan sees whole ones: 100 bytes give 3 records,
  // and the odd size is reported below.
  uint32_t records = static_cast<uint32_t>(index.size() / kIndexEntryBytes);
  std::vector<uint32_t> starts = FindSectionStarts(index.data(), records);
  // With no section at all this equals `records`, which silences the check for leading records and
  // leaves the section count to report it.
  uint32_t firstStart = starts.empty() ? records : starts[0];
  if (index.size() % kIndexEntryBytes)
    problems->push_back({"LINKDATA.idx: " + std::to_string(index.size()) +
                         " bytes, not a whole number of 32-byte records"});
  if (firstStart > 0 && firstStart < records)
    problems->push_back({"LINKDATA.idx: the first " + std::to_string(firstStart) +
                         " records belong to no archive's section"});
  if (starts.size() != kArchiveCount)
    problems->push_back({"LINKDATA.idx: " + std::to_string(starts.size()) +
                         " sections (records with offset 0), not 4"});
}

// Entry n's problem, or nothing.
std::optional<std::string> CheckEntry(CZEPHFile_BIN_TQ4& archive, uint32_t n, uint64_t length,
                                      uint64_t* bytesRead) {
  IndexEntry entry = archive.GetIndexEntry(n);
  if (!archive.IsEntryAddressable(n)) return std::string("does not lie wholly below 4 GiB");
  // Ending exactly at the archive's length is allowed: 900 + 100 fits in 1000, 900 + 101 does not.
  if (entry.offset + entry.storedSize > length)
    return "runs past the end of its archive (offset " + std::to_string(entry.offset) + " + " +
           std::to_string(entry.storedSize) + " stored bytes > " + std::to_string(length) + ")";
  // An ignored size reads as an empty entry, which the patcher never decodes.
  if (!archive.IsEntryCompressed(n) || archive.GetEntrySize(n) == 0) return std::nullopt;
  *bytesRead += archive.GetEntryStoredSize(n);
  // The checks of its place come first, so decoding is tried only for an entry that lies inside
  // the archive. The content is dropped; only success counts.
  if (!archive.ReadEntry(n)) return std::string("is compressed and does not decode completely");
  return std::nullopt;
}

}  // namespace

FolderHealth CheckFolderHealth(FolderArchives& folder) {
  FolderHealth health;
  EntryCounts counts = folder.Counts();
  health.layout = LayoutOfCounts(counts);
  if (!health.layout)
    health.problems.push_back({"the entry counts " + CountsText(counts) + " match no layout"});
  CheckIndex(folder, &health.problems);
  uint64_t total = 0, bytesRead = 0;
  for (uint32_t count : counts) total += count;
  ProgressBar progress("checking", total);
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    CZEPHFile_BIN_TQ4& archive = folder.archives[a];
    uint64_t length = archive.GetLength();
    for (uint32_t n = 0; n < counts[a]; ++n) {
      std::optional<std::string> problem = CheckEntry(archive, n, length, &bytesRead);
      if (problem) health.problems.push_back({EntryName(a, n) + " " + *problem, a, n});
      progress.Update(++health.entriesChecked, bytesRead);
    }
  }
  return health;
}
