// list: the entries of a data folder's archives.
#include <cstdio>

#include "app/patch/patch_data.h"
#include "archive/motion_locator.h"
#include "tools/cli/command_line.h"
#include "tools/cli/json_output.h"
#include "tools/cli/numbers.h"
#include "tools/cli/tool_output.h"
#include "tools/commands/commands.h"
#include "tools/folder/open_folder.h"

namespace {

// Lists the index entries of one archive or of all of them, as text or as one JSON document.
// RunList picks the range of archives, opens them one after another and hands each to ListArchive
// or ArchiveJson. Both take the numbers from the index and ask HoldsMotionBlock about the content,
// which reads only the start of an entry. An entry that cannot be judged is still listed, with its
// motion answer left unknown.
const CommandSyntax kSyntax = {
    "list",
    "usage: linkpatch-tool list DATADIR [ARCHIVE] [--json]\n"
    "\n"
    "Lists the entries of archive ARCHIVE (0..3) of DATADIR, or of all four: number, offset,\n"
    "size, stored size, whether it is compressed, and whether it holds a motion block (told\n"
    "from a compressed entry's first chunk). Numbers are the folder's own, not layout-1's.\n"
    "--json prints the listing as one JSON document (see docs/mod-managers.md).\n"
    "Exit status 0 when it is listed, 2 when an archive or LINKDATA.idx cannot be read.\n",
    1,
    2,
};

// Whether the entry holds a motion block, or nothing when its start cannot be read or decoded.
// A compressed entry is judged from its first chunk, so the listing costs the same whatever
// sizes the index claims.
std::optional<bool> HoldsMotionBlock(CZEPHFile_BIN_TQ4& archive, uint32_t n) {
  if (!archive.IsEntryAddressable(n)) return std::nullopt;
  std::optional<std::vector<uint8_t>> start = archive.ReadEntryStart(n, kMotionHeaderBytes);
  if (!start) return std::nullopt;
  // The block is looked for within the entry's content: the index's size counts for a compressed
  // entry, the stored size for a plain one.
  uint32_t size =
      archive.IsEntryCompressed(n) ? archive.GetEntrySize(n) : archive.GetEntryStoredSize(n);
  // Too few bytes have two meanings. An entry that is itself shorter than the header, such as an
  // empty one, surely holds no block, so the answer is false; a longer entry that gave fewer bytes
  // than asked for leaves the answer open.
  if (start->size() < kMotionHeaderBytes)
    return size < kMotionHeaderBytes ? std::optional<bool>(false) : std::nullopt;
  // Filled by the call but not used: the listing needs only whether a block was found, not where.
  uint32_t blockStart;
  return FindMotionBlock(start->data(), size, &blockStart);
}

// "yes", "no", or "?" when the entry's start cannot be read or decoded.
const char* MotionColumn(CZEPHFile_BIN_TQ4& archive, uint32_t n) {
  std::optional<bool> motion = HoldsMotionBlock(archive, n);
  return !motion ? "?" : *motion ? "yes" : "no";
}

// Asks HoldsMotionBlock directly rather than through MotionColumn, so that an unknown answer
// becomes a JSON null beside true and false, where the text shows "?".
Json ArchiveJson(CZEPHFile_BIN_TQ4& archive, uint32_t number) {
  Json entries = Json::array();
  for (uint32_t n = 0; n < archive.GetEntryCount(); ++n) {
    IndexEntry entry = archive.GetIndexEntry(n);
    std::optional<bool> motion = HoldsMotionBlock(archive, n);
    entries.push_back({{"entry", n},
                       {"offset", entry.offset},
                       {"size", entry.size},
                       {"stored_size", entry.storedSize},
                       {"compressed", archive.IsEntryCompressed(n)},
                       {"motion", motion ? Json(*motion) : Json()}});
  }
  return {{"archive", number},
          {"file", Narrow(ArchiveFileName(number).c_str())},
          {"entry_count", archive.GetEntryCount()},
          {"entries", entries}};
}

void ListArchive(CZEPHFile_BIN_TQ4& archive, uint32_t number) {
  std::printf("%s: %u entries\n", Narrow(ArchiveFileName(number).c_str()).c_str(),
              archive.GetEntryCount());
  // The column widths here and in the row format below must stay the same, or the headings no
  // longer stand over their values.
  std::printf("%6s  %-24s %-22s %-22s %-10s %s\n", "entry", "offset", "size", "stored",
              "compressed", "motion");
  for (uint32_t n = 0; n < archive.GetEntryCount(); ++n) {
    IndexEntry entry = archive.GetIndexEntry(n);
    std::printf("%6u  %-24s %-22s %-22s %-10s %s\n", n, DecimalAndHex(entry.offset).c_str(),
                DecimalAndHex(entry.size).c_str(), DecimalAndHex(entry.storedSize).c_str(),
                archive.IsEntryCompressed(n) ? "yes" : "no", MotionColumn(archive, n));
  }
}

}  // namespace

int RunList(FileSystem& files, const Words& words) {
  bool json = false;
  Words positional;
  Result parsed = ParseCommandLine(kSyntax, {Option::Flag("--json", &json)}, words, &positional);
  if (!parsed.ok()) return PrintResult(parsed);
  const std::string& dataDir = positional[0];
  // Both ends are included. Without ARCHIVE the range covers every archive; with ARCHIVE 2 both
  // become 2 and the loop runs once.
  uint32_t first = 0, last = kArchiveCount - 1;
  if (positional.size() > 1) {
    std::optional<uint32_t> archive = ParseArchive(positional[1]);
    if (!archive) return PrintResult(Result::Usage(kSyntax.name, "ARCHIVE must be 0, 1, 2 or 3"));
    first = last = *archive;
  }
  Json archives = Json::array();
  for (uint32_t a = first; a <= last; ++a) {
    CZEPHFile_BIN_TQ4 archive;
    // The first archive that cannot be opened ends the command. In text mode the archives before
    // it are already printed; in JSON mode no document is printed, so a reader never gets a
    // partial one.
    if (Result opened = OpenArchiveToRead(files, dataDir, a, &archive); !opened.ok())
      return PrintResult(opened);
    if (json)
      archives.push_back(ArchiveJson(archive, a));
    else
      ListArchive(archive, a);
  }
  if (json) {
    Json document = NewJsonDocument();
    document["folder"] = dataDir;
    document["archives"] = archives;
    PrintJson(document);
  }
  return kExitOk;
}
