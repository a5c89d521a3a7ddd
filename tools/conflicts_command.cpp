// conflicts: the records of different patches that write the same bytes.
#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/folder_layout.h"
#include "tools/patch_file.h"
#include "tools/tool_output.h"

namespace {

const CommandSyntax kSyntax = {
    "conflicts",
    "usage: linkpatch-tool conflicts PATCH PATCH...\n"
    "\n"
    "Prints every pair of records, from different patches, that write overlapping bytes: one\n"
    "pair a line, naming both patches, the records and the entry in the folder's own\n"
    "numbering. A whole-entry record overlaps every record on its entry, and two motion\n"
    "records on one entry write the same block. Records the patcher ignores or can never\n"
    "carry out (no payload, an unknown kind, an entry beyond the layout's archive) write\n"
    "nothing. Patches for different layouts never apply to one folder: they are named on one\n"
    "line and only patches of one layout are compared. Exit status 1 when any pair\n"
    "overlaps.\n",
    {},
    2,
    SIZE_MAX,
};

struct Write {
  size_t patch;
  size_t record;
  uint32_t kind;
};

struct LoadedPatch {
  std::string path;
  LayoutType layout;  // 1, 2 or 4: what the patcher makes of its layout type
  std::vector<PatchRecord> records;
};

const char* KindText(uint32_t kind) {
  return kind == kKindMotion ? "motion block" : "whole entry";
}

// The writes of the patches of `layout`, by archive and entry in the folder's own numbering.
// Every kind of record overlaps every other on one entry (see the help), so an entry is all a
// write needs to be known by.
std::map<std::pair<uint32_t, uint32_t>, std::vector<Write>> WritesByEntry(
    const std::vector<LoadedPatch>& patches, LayoutType layout) {
  std::map<std::pair<uint32_t, uint32_t>, std::vector<Write>> writes;
  EntryCounts counts = ExpectedEntryCounts(layout);
  for (size_t p = 0; p < patches.size(); ++p) {
    if (patches[p].layout != layout) continue;
    for (size_t r = 0; r < patches[p].records.size(); ++r) {
      const PatchRecord& record = patches[p].records[r];
      if (record.payloadLength == 0) continue;
      if (record.kind != kKindWholeEntry && record.kind != kKindMotion) continue;
      uint32_t n = ConvertEntryNumber(layout, record.archive, record.entry);
      if (n < counts[record.archive]) writes[{record.archive, n}].push_back({p, r, record.kind});
    }
  }
  return writes;
}

size_t PrintOverlaps(const std::vector<LoadedPatch>& patches, LayoutType layout) {
  size_t pairs = 0;
  for (const auto& [entry, writes] : WritesByEntry(patches, layout)) {
    for (size_t i = 0; i < writes.size(); ++i) {
      for (size_t j = i + 1; j < writes.size(); ++j) {
        const Write &a = writes[i], &b = writes[j];
        if (a.patch == b.patch) continue;
        std::printf("%s record %zu (%s) and %s record %zu (%s) both write %s\n",
                    patches[a.patch].path.c_str(), a.record, KindText(a.kind),
                    patches[b.patch].path.c_str(), b.record, KindText(b.kind),
                    EntryName(entry.first, entry.second).c_str());
        ++pairs;
      }
    }
  }
  return pairs;
}

// One line naming the patches of each layout, when there is more than one layout.
void PrintLayouts(const std::vector<LoadedPatch>& patches, const std::vector<LayoutType>& layouts) {
  if (layouts.size() < 2) return;
  std::string line;
  for (LayoutType layout : layouts) {
    line += line.empty() ? "layout " : "; layout ";
    line += std::to_string(layout) + ":";
    for (const LoadedPatch& patch : patches)
      if (patch.layout == layout) line += " " + patch.path;
  }
  std::printf(
      "%s: patches for different layouts never apply to one folder; each layout's are "
      "compared with each other\n",
      line.c_str());
}

}  // namespace

int RunConflicts(const Words& words) {
  Arguments arguments;
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  std::vector<LoadedPatch> patches;
  std::vector<LayoutType> layouts;
  for (const std::string& path : arguments.positional) {
    CFile file;
    PatchTrailer trailer;
    LoadedPatch patch{path, 1, {}};
    if (!LoadPatchFile(path, &file, &trailer, &patch.records)) return kExitRefused;
    patch.layout = *LayoutOfCounts(ExpectedEntryCounts(trailer.layoutType));
    if (std::find(layouts.begin(), layouts.end(), patch.layout) == layouts.end())
      layouts.push_back(patch.layout);
    patches.push_back(std::move(patch));
  }
  PrintLayouts(patches, layouts);
  size_t pairs = 0;
  for (LayoutType layout : layouts) pairs += PrintOverlaps(patches, layout);
  if (pairs) return kExitRefused;
  std::printf("no records of different patches overlap\n");
  return kExitOk;
}
