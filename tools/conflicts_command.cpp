// conflicts: the records of different patches that write the same bytes.
#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "app/run_report_json.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/folder_layout.h"
#include "tools/json_output.h"
#include "tools/patch_file.h"
#include "tools/record_kind.h"
#include "tools/tool_output.h"

namespace {

// Loads the records of every patch, sorts the patches by layout, gathers the writes of each layout
// by entry and pairs those that come from different patches. The vector of loaded patches owns all
// the data: writes and overlaps hold only positions in it, so it must not be reordered or
// shortened once they are made. The finished pairs are printed as text or JSON, and whether there
// are any decides the exit status.
const CommandSyntax kSyntax = {
    "conflicts",
    "usage: linkpatch-tool conflicts PATCH PATCH... [--json]\n"
    "\n"
    "Prints every pair of records, from different patches, that write overlapping bytes: one\n"
    "pair a line, naming both patches (by name and version when they have them), the records\n"
    "and the entry in the folder's own numbering. A whole-entry record overlaps every record\n"
    "on its entry, and two motion records on one entry write the same block. Records the\n"
    "patcher ignores or can never carry out (no payload, an unknown kind, an entry beyond the\n"
    "layout's archive) write nothing. Patches for different layouts never apply to one\n"
    "folder: they are named on one line and only patches of one layout are compared. --json\n"
    "prints the patches and the pairs as one JSON document (see README.md).\n"
    "Exit status 0 when no pair overlaps, 1 when any does, 2 when a PATCH cannot be read.\n",
    {},
    2,
    SIZE_MAX,
    {"--json"},
};

// `patch` is a position in the vector of loaded patches and `record` a position in that patch's
// records; both count from 0, and the record number is printed as it stands.
struct Write {
  size_t patch;
  size_t record;
  uint32_t kind;
};

struct LoadedPatch {
  std::string path;
  LayoutType layout;  // 1, 2 or 4: what the patcher makes of its layout type
  std::vector<PatchRecord> records;
  PatchAbout about;
  std::string label;  // how the text names it: by its name and version, else its path
};

// Two answers are enough because WritesByEntry lets only these two kinds through; a further kind
// admitted there needs its own text here.
const char* KindText(uint32_t kind) {
  return kind == kKindMotion ? "motion block" : "whole entry";
}

// The writes of the patches of `layout`, by archive and entry in the folder's own numbering.
// Every kind of record overlaps every other on one entry (see the help), so an entry is all a
// write needs to be known by.
std::map<std::pair<uint32_t, uint32_t>, std::vector<Write>> WritesByEntry(
    const std::vector<LoadedPatch>& patches, LayoutType layout) {
  // The map keeps its keys sorted, so overlaps come out by archive and then by entry. Under one
  // key the writes stand in the order of the patches, then of their records.
  std::map<std::pair<uint32_t, uint32_t>, std::vector<Write>> writes;
  EntryCounts counts = ExpectedEntryCounts(layout);
  for (size_t p = 0; p < patches.size(); ++p) {
    if (patches[p].layout != layout) continue;
    for (size_t r = 0; r < patches[p].records.size(); ++r) {
      const PatchRecord& record = patches[p].records[r];
      if (record.payloadLength == 0) continue;
      if (record.kind != kKindWholeEntry && record.kind != kKindMotion) continue;
      // Patches number entries in their own way, so the number is converted first; only then do
      // equal keys mean the same entry. The bound below is checked on the converted number.
      uint32_t n = ConvertEntryNumber(layout, record.archive, record.entry);
      if (n < counts[record.archive]) writes[{record.archive, n}].push_back({p, r, record.kind});
    }
  }
  return writes;
}

// One pair of records of different patches that write the same entry.
struct Overlap {
  uint32_t archive, entry;  // the folder's own numbering
  LayoutType layout;
  Write a, b;
};

void AddOverlaps(const std::vector<LoadedPatch>& patches, LayoutType layout,
                 std::vector<Overlap>* overlaps) {
  for (const auto& [entry, writes] : WritesByEntry(patches, layout)) {
    for (size_t i = 0; i < writes.size(); ++i) {
      // Starting at i + 1 gives each pair once, with the patch named earlier on the command line
      // as `a`. One write each from three patches on one entry makes three pairs.
      for (size_t j = i + 1; j < writes.size(); ++j) {
        // A patch's own records are not in conflict with each other: two writes of patch 0 and one
        // of patch 1 on an entry give two pairs, not three.
        if (writes[i].patch == writes[j].patch) continue;
        // `entry` is the map's key, so first is the archive and second the entry number.
        overlaps->push_back({entry.first, entry.second, layout, writes[i], writes[j]});
      }
    }
  }
}

void PrintOverlap(const std::vector<LoadedPatch>& patches, const Overlap& o) {
  std::printf("%s record %zu (%s) and %s record %zu (%s) both write %s\n",
              patches[o.a.patch].label.c_str(), o.a.record, KindText(o.a.kind),
              patches[o.b.patch].label.c_str(), o.b.record, KindText(o.b.kind),
              EntryName(o.archive, o.entry).c_str());
}

Json WriteJson(const std::vector<LoadedPatch>& patches, const Write& write) {
  // The path, not the label, names the patch here, so that a pair can be matched with its item in
  // the "patches" list.
  return {{"patch", patches[write.patch].path},
          {"record", write.record},
          {"kind", RecordKindName(write.kind)}};
}

Json ConflictsJson(const std::vector<LoadedPatch>& patches, const std::vector<Overlap>& overlaps) {
  Json list = Json::array(), pairs = Json::array();
  // Every patch is listed, including those in no pair.
  for (const LoadedPatch& patch : patches) {
    Json item = {{"patch", patch.path}};
    AddPatchAbout(&item, patch.about);
    item["layout"] = patch.layout;
    list.push_back(std::move(item));
  }
  for (const Overlap& o : overlaps)
    pairs.push_back({{"layout", o.layout},
                     {"archive", o.archive},
                     {"entry", o.entry},
                     {"first", WriteJson(patches, o.a)},
                     {"second", WriteJson(patches, o.b)}});
  return {{"patches", list}, {"conflicts", pairs}};
}

// One line naming the patches of each layout, when there is more than one layout.
void PrintLayouts(const std::vector<LoadedPatch>& patches, const std::vector<LayoutType>& layouts) {
  if (layouts.size() < 2) return;
  std::string line;
  // For two layouts the line grows to, say, "layout 1: A B; layout 2: C".
  for (LayoutType layout : layouts) {
    line += line.empty() ? "layout " : "; layout ";
    line += std::to_string(layout) + ":";
    for (const LoadedPatch& patch : patches)
      if (patch.layout == layout) line += " " + patch.label;
  }
  std::printf(
      "%s: patches for different layouts never apply to one folder; each layout's are "
      "compared with each other\n",
      line.c_str());
}

}  // namespace

int RunConflicts(const Words& words) {
  Arguments arguments;
  // A status of 0 or more means the command is already over; a negative one means go on.
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  std::vector<LoadedPatch> patches;
  std::vector<LayoutType> layouts;
  for (const std::string& path : arguments.positional) {
    CFile file;
    PatchTrailer trailer;
    LoadedPatch patch{path, 1, {}, {}, {}};
    CheckSection section;
    // One unreadable patch ends the command before anything is compared, so a result always covers
    // every patch named.
    if (!LoadPatchFile(path, &file, &trailer, &patch.records, &section)) return kExitTrouble;
    patch.about = section.about;
    patch.label = PatchLabel(path, section);
    // Going through the entry counts brings layout types with equal counts to one layout, so their
    // patches are compared. The dereference relies on ExpectedEntryCounts giving the counts of a
    // known layout.
    patch.layout = *LayoutOfCounts(ExpectedEntryCounts(trailer.layoutType));
    // Each layout is kept once, in order of first appearance; a repeated one would make
    // AddOverlaps report its pairs twice.
    if (std::find(layouts.begin(), layouts.end(), patch.layout) == layouts.end())
      layouts.push_back(patch.layout);
    patches.push_back(std::move(patch));
  }
  std::vector<Overlap> overlaps;
  for (LayoutType layout : layouts) AddOverlaps(patches, layout, &overlaps);
  if (arguments.options.count("--json")) {
    PrintJson(ConflictsJson(patches, overlaps));
  } else {
    PrintLayouts(patches, layouts);
    for (const Overlap& overlap : overlaps) PrintOverlap(patches, overlap);
    if (overlaps.empty()) std::printf("no records of different patches overlap\n");
  }
  return overlaps.empty() ? kExitOk : kExitNo;
}
