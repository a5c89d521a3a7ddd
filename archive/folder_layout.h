// The layouts of a data folder: how many entries each archive's section has. The game's releases
// come in three layouts, 1 (the base), 2 and 4; a patch names the one it was made for, and a
// record's entry number is stored in layout 1's numbering.
//
// Entry counts by layout, LINKDATA0 .. LINKDATA3:
//   1   541  14691  443  25039   (any layout number other than 2 and 4 means this one)
//   2   541  14690  444  25039
//   4   540  14396  749  25029
#ifndef LINKPATCH_ARCHIVE_FOLDER_LAYOUT_H_
#define LINKPATCH_ARCHIVE_FOLDER_LAYOUT_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/folder_files.h"

using LayoutType = uint32_t;
using EntryCounts = std::array<uint32_t, kArchiveCount>;

// The entry count each archive's section must have: the row for 2, for 4, or the base row.
EntryCounts ExpectedEntryCounts(LayoutType layoutType);

// Converts a layout-1 entry number of `archive` into the numbering of `layoutType`: the entry
// number plus the base row's counts before `archive` minus the target row's, wrapping at 32
// bits (so an entry shifted below 0 ends up beyond every section).
uint32_t ConvertEntryNumber(LayoutType layoutType, uint32_t archive, uint32_t entry);
// The inverse: entry `entry` of `archive` in a layout-`layoutType` folder's own numbering, as a
// record stores it (layout-1 numbering, wrapping at 32 bits).
uint32_t StoredEntryNumber(LayoutType layoutType, uint32_t archive, uint32_t entry);

// The layout (1, 2 or 4) whose expected entry counts are exactly `counts`, or nothing.
std::optional<LayoutType> LayoutOfCounts(const EntryCounts& counts);

// "541 / 14691 / 443 / 25039".
std::string CountsText(const EntryCounts& counts);

#endif  // LINKPATCH_ARCHIVE_FOLDER_LAYOUT_H_
