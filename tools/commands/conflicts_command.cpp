// conflicts: the records of different patches that write the same bytes.
#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "app/run/run_report_json.h"
#include "archive/folder_layout.h"
#include "tools/cli/command_line.h"
#include "tools/cli/json_output.h"
#include "tools/cli/tool_output.h"
#include "tools/commands/commands.h"
#include "tools/patch/patch_file.h"
#include "tools/patch/record_kind.h"

namespace {

// Loads each patch named on the command line, sorts them by layout, and for each layout gathers
// the records that would write something into a map keyed by archive and entry. Writes under one
// key are compared in pairs, and the overlapping ones from different patches form the list that is
// printed as text or JSON and decides the exit status. Write and Overlap refer to patches by index
// into one vector, so that vector must be complete before the comparison and keep its order until
// printing is done.
const CommandSyntax kSyntax = {
    "conflicts",
    "usage: linkpatch-tool conflicts PATCH PATCH... [--json]\n"
    "\n"
    "Prints every pair of records, from different patches, that write overlapping bytes: one\n"
    "pair a line, naming both patches (by name and version when they have them), the records\n"
    "and the entry in the folder's own numbering. A whole-entry or new-content record overlaps\n"
    "every record on its entry, two motion records on one entry write the same block, and two\n"
    "records of bytes at an offset overlap where their ranges do (bytes overlap a motion\n"
    "block). Records the patcher ignores or can never carry out (no payload, an unknown kind,\n"
    "an entry beyond the layout's archive) write nothing. Patches for different layouts never\n"
    "apply to one folder: they are named on one line and only patches of one layout are\n"
    "compared. --json prints the patches and the pairs as one JSON document (see\n"
    "docs/mod-managers.md).\n"
    "Exit status 0 when no pair overlaps, 1 when any does, 2 when a PATCH cannot be read.\n",
    2,
    SIZE_MAX,
};

// One record's claim on an entry, held as indexes instead of copies: patch into the vector of
// patches, record into that patch's own records. Both count from zero, and record is printed as it
// stands.
struct Write {
  size_t patch;
  size_t record;
  uint32_t kind;
  uint32_t contentOffset;  // bytes at an offset: their range in the entry's content
  uint32_t length;
};

// Whether two writes on one entry write overlapping bytes: every kind overlaps every other on its
// entry, but bytes at an offset overlap other bytes only where their ranges do.
bool Overlaps(const Write& a, const Write& b) {
  if (a.kind != kKindBytes || b.kind != kKindBytes) return true;
  // The ranges are half-open, so writes that merely touch do not overlap: offset 10 with length 5
  // ends before 15, and against offset 15 the second test, 15 < 15, fails. The sums are made in 64
  // bits because an offset plus a length can pass the 32-bit range, and a wrapped sum would hide
  // an overlap.
  return uint64_t{a.contentOffset} < uint64_t{b.contentOffset} + b.length &&
         uint64_t{b.contentOffset} < uint64_t{a.contentOffset} + a.length;
}

// What is kept of a patch after loading; its PatchFile goes out of scope with each turn of the
// loop in RunConflicts.
struct ComparedPatch {
  std::string path;
  LayoutType layout;  // 1, 2 or 4: what the patcher makes of its layout type
  std::vector<PatchRecord> records;
  PatchAbout about;
  std::string label;  // how the text names it: by its name and version, else its path
  ContentHash identity{};
};

std::string KindText(const Write& write) {
  switch (write.kind) {
    case kKindMotion:
      return "motion block";
    case kKindNewContent:
      return "new content";
    case kKindDelta:
      return "delta";
    case kKindBytes:
      // The last byte is named inclusively: offset 16 with length 4 gives "bytes 16 to 19".
      // Subtracting 1 relies on a length above zero, which WritesByEntry ensures by dropping
      // records without a payload.
      return "bytes " + std::to_string(write.contentOffset) + " to " +
             std::to_string(uint64_t{write.contentOffset} + write.length - 1);
    default:
      return "whole entry";
  }
}

// The writes of the patches of `layout`, by archive and entry in the folder's own numbering.
// A write is known by its entry, and for bytes at an offset by their range too (see Overlaps).
std::map<std::pair<uint32_t, uint32_t>, std::vector<Write>> WritesByEntry(
    const std::vector<ComparedPatch>& patches, LayoutType layout) {
  std::map<std::pair<uint32_t, uint32_t>, std::vector<Write>> writes;
  EntryCounts counts = ExpectedEntryCounts(layout);
  for (size_t p = 0; p < patches.size(); ++p) {
    if (patches[p].layout != layout) continue;
    for (size_t r = 0; r < patches[p].records.size(); ++r) {
      const PatchRecord& record = patches[p].records[r];
      if (record.payloadLength == 0) continue;
      // A new record kind has to be added to this list as well, or its records are silently left
      // out of the comparison.
      if (record.kind != kKindWholeEntry && record.kind != kKindMotion &&
          record.kind != kKindNewContent && record.kind != kKindBytes && record.kind != kKindDelta)
        continue;
      // Converted before the range check, because the counts and the map's keys are both in the
      // folder's numbering. With a count of 100, entry 99 is kept and entry 100 is dropped.
      uint32_t n = ConvertEntryNumber(layout, record.archive, record.entry);
      if (n < counts[record.archive])
        writes[{record.archive, n}].push_back(
            {p, r, record.kind, record.contentOffset, record.payloadLength});
    }
  }
  return writes;
}

// One pair of records of different patches that write the same entry.
struct Overlap {
  uint32_t archive, entry;  // the folder's own numbering
  LayoutType layout;
  // a comes from the patch named earlier on the command line, b from the later one.
  Write a, b;
};

// Appends to the list, so one vector collects the pairs of successive layouts. Within a layout the
// map yields them by archive, then by entry, which keeps the output in the same order from run to
// run.
void AddOverlaps(const std::vector<ComparedPatch>& patches, LayoutType layout,
                 std::vector<Overlap>* overlaps) {
  for (const auto& [entry, writes] : WritesByEntry(patches, layout)) {
    for (size_t i = 0; i < writes.size(); ++i) {
      // Starting after i gives each pair once. With two writes of patch 0 and one of patch 1 on an
      // entry, at most two pairs result, since the two writes of patch 0 are not compared with
      // each other.
      for (size_t j = i + 1; j < writes.size(); ++j) {
        if (writes[i].patch == writes[j].patch || !Overlaps(writes[i], writes[j])) continue;
        overlaps->push_back({entry.first, entry.second, layout, writes[i], writes[j]});
      }
    }
  }
}

void PrintOverlap(const std::vector<ComparedPatch>& patches, const Overlap& o) {
  std::printf("%s record %zu (%s) and %s record %zu (%s) both write %s\n",
              patches[o.a.patch].label.c_str(), o.a.record, KindText(o.a).c_str(),
              patches[o.b.patch].label.c_str(), o.b.record, KindText(o.b).c_str(),
              EntryName(o.archive, o.entry).c_str());
}

// Names the patch by its path, the same string as in the document's list of patches, so that a
// reader can match the two; the text output uses the label instead.
Json WriteJson(const std::vector<ComparedPatch>& patches, const Write& write) {
  Json json = {{"patch", patches[write.patch].path},
               {"record", write.record},
               {"kind", RecordKindName(write.kind)}};
  // Only for this kind is contentOffset a position in the entry, so the range is left out for the
  // others.
  if (write.kind == kKindBytes) {
    json["content_offset"] = write.contentOffset;
    json["length"] = write.length;
  }
  return json;
}

Json ConflictsJson(const std::vector<ComparedPatch>& patches,
                   const std::vector<Overlap>& overlaps) {
  Json list = Json::array(), pairs = Json::array();
  for (const ComparedPatch& patch : patches) {
    Json item = {{"patch", patch.path}};
    AddPatchAbout(&item, patch.about);
    item["identity"] = HashHex(patch.identity);
    item["layout"] = patch.layout;
    list.push_back(std::move(item));
  }
  for (const Overlap& o : overlaps)
    pairs.push_back({{"layout", o.layout},
                     {"archive", o.archive},
                     {"entry", o.entry},
                     {"first", WriteJson(patches, o.a)},
                     {"second", WriteJson(patches, o.b)}});
  Json document = NewJsonDocument();
  document["patches"] = list;
  document["conflicts"] = pairs;
  return document;
}

// One line naming the patches of each layout, when there is more than one layout.
void PrintLayouts(const std::vector<ComparedPatch>& patches,
                  const std::vector<LayoutType>& layouts) {
  if (layouts.size() < 2) return;
  std::string line;
  for (LayoutType layout : layouts) {
    // Builds a line such as "layout 1: A B; layout 2: C"; an empty line marks the first layout,
    // which takes no separator.
    line += line.empty() ? "layout " : "; layout ";
    line += std::to_string(layout) + ":";
    for (const ComparedPatch& patch : patches)
      if (patch.layout == layout) line += " " + patch.label;
  }
  std::printf(
      "%s: patches for different layouts never apply to one folder; each layout's are "
      "compared with each other\n",
      line.c_str());
}

}  // namespace

int RunConflicts(FileSystem& files, const Words& words) {
  bool json = false;
  Words positional;
  Result parsed = ParseCommandLine(kSyntax, {Option::Flag("--json", &json)}, words, &positional);
  if (!parsed.ok()) return PrintResult(parsed);
  std::vector<ComparedPatch> patches;
  std::vector<LayoutType> layouts;
  for (const std::string& path : positional) {
    PatchFile file;
    if (Result loaded = LoadPatchFile(files, path, PatchUse::kRead, &file); !loaded.ok())
      return PrintResult(loaded);
    ComparedPatch patch{
        path, 1, file.records(), file.section().about, PatchLabel(file), IdentityOf(file)};
    // The 1 given above is only a placeholder. The trailer's layout type is turned into its entry
    // counts and back, so types that stand for the same counts end up as one layout and their
    // patches are compared.
    patch.layout = *LayoutOfCounts(ExpectedEntryCounts(file.trailer().layoutType));
    if (std::find(layouts.begin(), layouts.end(), patch.layout) == layouts.end())
      layouts.push_back(patch.layout);
    patches.push_back(std::move(patch));
  }
  std::vector<Overlap> overlaps;
  for (LayoutType layout : layouts) AddOverlaps(patches, layout, &overlaps);
  if (json) {
    PrintJson(ConflictsJson(patches, overlaps));
  } else {
    PrintLayouts(patches, layouts);
    for (const Overlap& overlap : overlaps) PrintOverlap(patches, overlap);
    if (overlaps.empty()) std::printf("no records of different patches overlap\n");
  }
  return overlaps.empty() ? kExitOk : kExitNo;
}
