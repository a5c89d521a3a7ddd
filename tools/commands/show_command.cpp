// show: a patch's trailer and record table.
#include <algorithm>
#include <cstdio>

#include "app/run/run_report_json.h"
#include "tools/cli/command_line.h"
#include "tools/cli/json_output.h"
#include "tools/cli/tool_output.h"
#include "tools/commands/commands.h"
#include "tools/patch/patch_file.h"
#include "tools/patch/record_kind.h"

namespace {

// Prints what a patch file says of itself: its description, trailer, record table and check
// section. RunShow loads the patch once, and both outputs are built from that loaded copy, through
// ShowJson for --json and through the Print functions otherwise. No data folder is involved, so
// converted entry numbers follow from the patch's own layout alone. Records are numbered from 0 by
// their place in the table, and the check section's hashes are numbered the same way.
const CommandSyntax kSyntax = {
    "show",
    "usage: linkpatch-tool show PATCH [--json]\n"
    "\n"
    "Prints the patch's name and version (when it has them, else its file name), author and\n"
    "description, its trailer (patch data version, layout type, record count) and its\n"
    "records: archive, entry as stored (layout-1 numbering) and as the patcher converts it,\n"
    "kind (bytes@OFFSET for bytes at an offset of the entry's content), payload offset and\n"
    "length. Records with a payload length of 0 are ignored by the patcher. Then its check\n"
    "section: whether it has one and which hashes it holds (all verified, or the patch is\n"
    "refused as damaged), and each record's hashes. --json prints all of it as one JSON\n"
    "document (see docs/mod-managers.md).\n"
    "Exit status 0 when it is shown, 2 when PATCH cannot be read or is damaged.\n",
    1,
    1,
};

// The entry a record targets, in the numbering of a folder of the patch's layout; signed, as a
// layout's entry before the base layout's section is stored below 0.
int32_t ConvertedEntry(const PatchTrailer& trailer, const PatchRecord& record) {
  // The conversion works on unsigned numbers, so an entry below 0 comes back as a very large one;
  // the cast turns 4294967294 into -2.
  return static_cast<int32_t>(ConvertEntryNumber(trailer.layoutType, record.archive, record.entry));
}

// Gives a JSON null for a patch without a section, which a reader can tell from a section with an
// empty record list. The states are indexed by payload position and are read only when hasStates
// is set.
Json SectionJson(const CheckSection& section) {
  if (!section.present) return Json();
  Json hashes = Json::array();
  for (size_t i = 0; i < section.payloads.size(); ++i) {
    Json record = {{"record", i}, {"payload_hash", HashHex(section.payloads[i])}};
    if (section.hasStates) {
      record["before"] = HashHex(section.states[i].before);
      record["after"] = HashHex(section.states[i].after);
    }
    hashes.push_back(record);
  }
  return {{"states", section.hasStates}, {"records", hashes}};
}

Json ShowJson(const std::string& path, const ContentHash& identity, const PatchTrailer& trailer,
              const std::vector<PatchRecord>& records, const CheckSection& section) {
  Json list = Json::array();
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchRecord& r = records[i];
    // Both entry numbers are given, since the stored one is in layout-1 numbering and differs from
    // the folder's own where the layouts differ. The record's raw offset and length are kept even
    // when the length is 0 and the record is marked as ignored.
    Json record = {{"record", i},
                   {"archive", r.archive},
                   {"entry", ConvertedEntry(trailer, r)},
                   {"stored_entry", static_cast<int32_t>(r.entry)},
                   {"kind", RecordKindName(r.kind)},
                   {"payload_offset", r.payloadOffset},
                   {"payload_length", r.payloadLength},
                   {"ignored", r.payloadLength == 0}};
    // The field contentOffset means different things by kind: a position in the entry's content
    // for a bytes record, the size of the new content for a delta. A delta that produces 5000
    // bytes therefore shows new_size 5000 and no content_offset. For other kinds neither key is
    // written.
    if (r.kind == kKindBytes) record["content_offset"] = r.contentOffset;
    if (r.kind == kKindDelta) record["new_size"] = r.contentOffset;
    list.push_back(record);
  }
  Json document = NewJsonDocument();
  document["patch"] = path;
  AddPatchAbout(&document, section.about);
  document["identity"] = HashHex(identity);
  document["version"] = trailer.version;
  document["layout_type"] = trailer.layoutType;
  document["table_offset"] = trailer.tableOffset;
  document["records"] = list;
  document["check_section"] = SectionJson(section);
  return document;
}

// The patch's name line, then what else it says of itself that the name line does not.
void PrintAbout(const PatchFile& patch) {
  const PatchAbout& about = patch.section().about;
  std::printf("%s\n", PatchLabel(patch).c_str());
  // Only a patch without a name needs its version on a line of its own.
  if (about.name.empty() && !about.version.empty())
    std::printf("version: %s\n", about.version.c_str());
  if (!about.author.empty()) std::printf("author: %s\n", about.author.c_str());
  if (!about.description.empty()) std::printf("description: %s\n", about.description.c_str());
}

// The record table, its kind and payload offset columns as wide as their widest value.
void PrintRecords(const PatchTrailer& trailer, const std::vector<PatchRecord>& records) {
  // These are the least widths; a first pass over the records widens them before anything is
  // printed, so that heading and rows line up. A longest kind text of 12 characters raises the
  // first from 7 to 12, while shorter ones leave it at 7.
  int kindWidth = 7, offsetWidth = 22;
  for (const PatchRecord& r : records) {
    kindWidth =
        std::max(kindWidth, static_cast<int>(RecordKindText(r.kind, r.contentOffset).size()));
    offsetWidth = std::max(offsetWidth, static_cast<int>(DecimalAndHex(r.payloadOffset).size()));
  }
  std::printf("%4s  %-9s %7s %9s  %-*s %-*s %s\n", "#", "archive", "entry", "converted", kindWidth,
              "kind", offsetWidth, "payload offset", "length");
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchRecord& r = records[i];
    int32_t converted = ConvertedEntry(trailer, r);
    // An archive number outside the known range is shown as a plain number, for instance "archive
    // 9", so a table with such a record can still be printed.
    std::string archive = r.archive < kArchiveCount ? ArchiveBaseName(r.archive)
                                                    : "archive " + std::to_string(r.archive);
    // Both numbers signed: a layout's entry before the base layout's section is stored below 0.
    std::printf("%4zu  %-9s %7d %9d  %-*s %-*s %s%s\n", i, archive.c_str(),
                static_cast<int32_t>(r.entry), converted, kindWidth,
                RecordKindText(r.kind, r.contentOffset).c_str(), offsetWidth,
                DecimalAndHex(r.payloadOffset).c_str(), DecimalAndHex(r.payloadLength).c_str(),
                r.payloadLength ? "" : "  (ignored)");
  }
}

// Hashes nothing itself: the words "all verified" rest on the patch having come through
// LoadPatchFile, so a section from elsewhere must not be printed with this.
void PrintSection(const CheckSection& section) {
  if (!section.present) {
    std::printf("no check section: a damaged download cannot be told apart\n");
    return;
  }
  std::printf("check section: table and payload hashes%s, all verified\n",
              section.hasStates ? ", before and after hashes" : "");
  if (section.hasStates)
    std::printf("%4s  %-32s  %-32s  %s\n", "#", "payload hash", "before", "after");
  else
    std::printf("%4s  %s\n", "#", "payload hash");
  for (size_t i = 0; i < section.payloads.size(); ++i) {
    // Stays empty when the section has no states, so one format serves both the four-column and
    // the two-column table.
    std::string states;
    if (section.hasStates)
      states = "  " + HashHex(section.states[i].before) + "  " + HashHex(section.states[i].after);
    std::printf("%4zu  %s%s\n", i, HashHex(section.payloads[i]).c_str(), states.c_str());
  }
}

}  // namespace

int RunShow(FileSystem& files, const Words& words) {
  bool json = false;
  Words positional;
  Result parsed = ParseCommandLine(kSyntax, {Option::Flag("--json", &json)}, words, &positional);
  if (!parsed.ok()) return PrintResult(parsed);
  PatchFile patch;
  // Past this point nothing is refused: whatever loaded is shown and the command ends with
  // success.
  if (Result loaded = LoadPatchFile(files, positional[0], PatchUse::kRead, &patch); !loaded.ok())
    return PrintResult(loaded);
  const PatchTrailer& trailer = patch.trailer();
  const std::vector<PatchRecord>& records = patch.records();
  // Returns before any of the text is printed, so that standard output holds the JSON document
  // alone.
  if (json) {
    PrintJson(ShowJson(patch.path, IdentityOf(patch), trailer, records, patch.section()));
    return kExitOk;
  }

  PrintAbout(patch);
  // "patch data version": the format's, as the patcher's "Unsupport patch data version" names
  // it, not the version the patch's author gave it.
  std::printf("patch data version %u, layout type %u, %s, table at %s\n", trailer.version,
              trailer.layoutType, CountOf(trailer.recordCount, "record").c_str(),
              DecimalAndHex(trailer.tableOffset).c_str());
  PrintRecords(trailer, records);
  PrintSection(patch.section());
  return kExitOk;
}
