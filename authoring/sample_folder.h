// The sample data folder: the real entry counts of a layout, small plain entries, and a few
// entries of every other kind at fixed places, for trying the tools out.
#ifndef LINKPATCH_AUTHORING_SAMPLE_FOLDER_H_
#define LINKPATCH_AUTHORING_SAMPLE_FOLDER_H_

#include <cstdint>
#include <vector>

#include "authoring/data_folder.h"

struct SampleEntry {
  uint32_t archive;
  uint32_t entry;  // in the folder's own numbering
  const char* what;
  FolderEntry (*make)();
};

// The entries of the sample that are not small plain bytes.
const std::vector<SampleEntry>& SampleEntries();

DataFolder MakeSampleFolder(LayoutType layoutType);

#endif  // LINKPATCH_AUTHORING_SAMPLE_FOLDER_H_
