// Whether a data folder is sound, as the patcher and the game need it: its entry counts match a
// layout, LINKDATA.idx is whole records cut into exactly the four archives' sections, every entry
// lies inside its archive below 4 GiB, and every compressed entry decodes completely.
//
// Entries are read one at a time (memory follows the largest entry, not the archives), with a
// progress bar on a terminal.
#ifndef LINKPATCH_TOOLS_FOLDER_HEALTH_H_
#define LINKPATCH_TOOLS_FOLDER_HEALTH_H_

#include <optional>
#include <string>
#include <vector>

#include "archive/folder_archives.h"

// One problem: its line, naming the file or the entry, and the entry when it is one entry's.
struct FolderProblem {
  std::string line;
  std::optional<uint32_t> archive = std::nullopt,
                          entry = std::nullopt;  // the folder's own numbering
};

struct FolderHealth {
  std::optional<LayoutType> layout;  // the layout the counts match, if any
  uint64_t entriesChecked = 0;
  std::vector<FolderProblem> problems;
};

// Checks `folder`, whose archives are open. Read errors throw CFileException.
FolderHealth CheckFolderHealth(FolderArchives& folder);

#endif  // LINKPATCH_TOOLS_FOLDER_HEALTH_H_
