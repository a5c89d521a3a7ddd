/*
 * Opens a folder's archives together and matches their entry counts to a known layout.
 */
#include "tools/folder_layout.h"

#include "tools/data_dir.h"

EntryCounts FolderArchives::Counts() const {
  EntryCounts counts;
  for (uint32_t a = 0; a < kArchiveCount; ++a) counts[a] = archives[a].GetEntryCount();
  return counts;
}

bool OpenFolderArchives(const std::string& dataDir, FolderArchives* folder, std::string* file,
                        std::string* reason) {
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    // Stops at the first failure; archives opened before it are not closed here.
    if (!OpenArchiveReadOnly(dataDir, a, &folder->archives[a], reason)) {
      *file = ArchivePath(dataDir, a);
      return false;
    }
  }
  return true;
}

std::optional<LayoutType> LayoutOfCounts(const EntryCounts& counts) {
  for (LayoutType layout : {1u, 2u, 4u}) {
    // The whole sets of counts must be equal; a near match gives no layout.
    if (ExpectedEntryCounts(layout) == counts) return layout;
  }
  return std::nullopt;
}

std::string CountsText(const EntryCounts& counts) {
  std::string text;
  for (uint32_t a = 0; a < kArchiveCount; ++a) text += (a ? " / " : "") + std::to_string(counts[a]);
  return text;
}
