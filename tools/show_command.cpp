// show: a patch's trailer and record table.
#include <cstdio>

#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/patch_file.h"
#include "tools/record_kind.h"
#include "tools/tool_output.h"

namespace {

const CommandSyntax kSyntax = {
    "show",
    "usage: linkpatch-tool show PATCH\n"
    "\n"
    "Prints the patch's trailer (version, layout type, record count) and its records: archive,\n"
    "entry as stored (layout-1 numbering) and as the patcher converts it, kind, payload offset\n"
    "and length. Records with a payload length of 0 are ignored by the patcher. Then its check\n"
    "section: whether it has one and which hashes it holds (all verified, or the patch is\n"
    "refused as damaged), and each record's hashes.\n",
    {},
    1,
    1,
};

// Nothing is verified here: "all verified" holds because RunShow calls this only after
// LoadPatchFile has succeeded.
void PrintSection(const CheckSection& section) {
  if (!section.present) {
    std::printf("no check section: a damaged download cannot be told apart\n");
    return;
  }
  std::printf("check section: table and payload hashes%s, all verified\n",
              section.hasStates ? ", before and after hashes" : "");
  // The heading has to branch on the same flag as the rows below, or the columns would not match.
  if (section.hasStates)
    std::printf("%4s  %-32s  %-32s  %s\n", "#", "payload hash", "before", "after");
  else
    std::printf("%4s  %s\n", "#", "payload hash");
  for (size_t i = 0; i < section.payloads.size(); ++i) {
    std::string states;
    // section.states is indexed only when hasStates is set, and must then be as long as
    // section.payloads. Otherwise `states` stays empty and the row ends after the payload hash.
    if (section.hasStates)
      states = "  " + HashHex(section.states[i].before) + "  " + HashHex(section.states[i].after);
    std::printf("%4zu  %s%s\n", i, HashHex(section.payloads[i]).c_str(), states.c_str());
  }
}

}  // namespace

int RunShow(const Words& words) {
  Arguments arguments;
  // A status of 0 or more is the exit code and ends the command; a negative one means carry on.
  // positional[0] is read below without a size test, so the parser has to have made sure of PATCH.
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  CFile patch;
  PatchTrailer trailer;
  std::vector<PatchRecord> records;
  CheckSection section;
  // No message is needed here, as LoadPatchFile has already printed the reason.
  if (!LoadPatchFile(arguments.positional[0], &patch, &trailer, &records, &section))
    return kExitRefused;

  std::printf("%s\n", arguments.positional[0].c_str());
  // The strings made in the argument list live until printf returns, so their c_str() pointers
  // stay valid for the call.
  std::printf("version %u, layout type %u, %s, table at %s\n", trailer.version, trailer.layoutType,
              CountOf(trailer.recordCount, "record").c_str(),
              DecimalAndHex(trailer.tableOffset).c_str());
  // These column widths repeat those of the row format in the loop, so change both together.
  std::printf("%4s  %-9s %7s %9s  %-7s %-22s %s\n", "#", "archive", "entry", "converted", "kind",
              "payload offset", "length");
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchRecord& r = records[i];
    // The cast shows numbers below 0 as such: 0xFFFFFFFE prints as -2 and not as 4294967294.
    int32_t converted =
        static_cast<int32_t>(ConvertEntryNumber(trailer.layoutType, r.archive, r.entry));
    // ArchiveBaseName is called only for numbers below kArchiveCount. Any other archive is shown
    // by its number, so a record naming one still gets its row.
    std::string archive = r.archive < kArchiveCount ? ArchiveBaseName(r.archive)
                                                    : "archive " + std::to_string(r.archive);
    // Both numbers signed: a layout's entry before the base layout's section is stored below 0.
    std::printf("%4zu  %-9s %7d %9d  %-7s %-22s %s%s\n", i, archive.c_str(),
                static_cast<int32_t>(r.entry), converted, RecordKindName(r.kind).c_str(),
                DecimalAndHex(r.payloadOffset).c_str(), DecimalAndHex(r.payloadLength).c_str(),
                r.payloadLength ? "" : "  (ignored)");
  }
  PrintSection(section);
  return kExitOk;
}
