// A data folder as a whole: its four archives opened read-only and shared, the entry counts of
// their sections, and the layout those counts match.
#ifndef LINKPATCH_TOOLS_FOLDER_LAYOUT_H_
#define LINKPATCH_TOOLS_FOLDER_LAYOUT_H_

#include <optional>
#include <string>

#include "app/patch_data.h"
#include "archive/archive_file.h"

struct FolderArchives {
  CZEPHFile_BIN_TQ4 archives[kArchiveCount];

  EntryCounts Counts() const;
};

// Opens LINKDATA0..3.BIN of `dataDir` with their sections of LINKDATA.idx. False, with the
// archive's path in `file` and the reason in `reason`, at the first that cannot be opened.
bool OpenFolderArchives(const std::string& dataDir, FolderArchives* folder, std::string* file,
                        std::string* reason);

// The layout (1, 2 or 4) whose expected entry counts are exactly `counts`, or nothing.
std::optional<LayoutType> LayoutOfCounts(const EntryCounts& counts);

// "541 / 14691 / 443 / 25039".
std::string CountsText(const EntryCounts& counts);

#endif  // LINKPATCH_TOOLS_FOLDER_LAYOUT_H_
