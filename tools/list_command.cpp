// list: the entries of a data folder's archives.
#include <cstdio>

#include "app/patch_data.h"
#include "archive/motion_locator.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/data_dir.h"
#include "tools/tool_output.h"

namespace {

// Takes no options and one or two words: DATADIR, which RunList reads without a check of its own,
// and the optional ARCHIVE.
const CommandSyntax kSyntax = {
    "list",
    "usage: linkpatch-tool list DATADIR [ARCHIVE]\n"
    "\n"
    "Lists the entries of archive ARCHIVE (0..3) of DATADIR, or of all four: number, offset,\n"
    "size, stored size, whether it is compressed, and whether it holds a motion block (a\n"
    "compressed entry is decoded to tell). Numbers are the folder's own, not layout-1's.\n",
    {},
    1,
    2,
};

// "yes", "no", or "?" when the entry cannot be read or decoded.
const char* MotionColumn(CZEPHFile_BIN_TQ4& archive, uint32_t n) {
  if (!archive.IsEntryAddressable(n)) return "?";
  // An uncompressed entry is searched through the archive itself; the size and offset found are
  // not needed for the column.
  if (!archive.IsEntryCompressed(n)) {
    uint32_t size, offset;
    return LocateMotionData(archive, n, &size, &offset) ? "yes" : "no";
  }
  // A compressed entry has to be decoded as a whole before its block can be looked for, so each
  // such row costs a full read.
  std::optional<std::vector<uint8_t>> decoded = archive.ReadEntry(n);
  if (!decoded) return "?";
  uint32_t blockStart;
  return FindMotionBlock(decoded->data(), static_cast<uint32_t>(decoded->size()), &blockStart)
             ? "yes"
             : "no";
}

void ListArchive(CZEPHFile_BIN_TQ4& archive, uint32_t number) {
  std::printf("%s: %u entries\n", Narrow(ArchiveFileName(number).c_str()).c_str(),
              archive.GetEntryCount());
  // The widths repeat those of the row format below; change both together or the headings drift
  // from their columns.
  std::printf("%6s  %-24s %-22s %-22s %-10s %s\n", "entry", "offset", "size", "stored",
              "compressed", "motion");
  for (uint32_t n = 0; n < archive.GetEntryCount(); ++n) {
    IndexEntry entry = archive.GetIndexEntry(n);
    // The strings from DecimalAndHex are temporaries that live until printf returns, so their
    // c_str() pointers hold for the call.
    std::printf("%6u  %-24s %-22s %-22s %-10s %s\n", n, DecimalAndHex(entry.offset).c_str(),
                DecimalAndHex(entry.size).c_str(), DecimalAndHex(entry.storedSize).c_str(),
                archive.IsEntryCompressed(n) ? "yes" : "no", MotionColumn(archive, n));
  }
}

}  // namespace

int RunList(const Words& words) {
  Arguments arguments;
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  const std::string& dataDir = arguments.positional[0];
  // Both bounds are inclusive: without ARCHIVE the loop runs from 0 to 3, and with ARCHIVE 2 both
  // become 2 and it runs once.
  uint32_t first = 0, last = kArchiveCount - 1;
  if (arguments.positional.size() > 1) {
    std::optional<uint32_t> archive = ParseArchive(arguments.positional[1]);
    if (!archive) return UsageError(kSyntax.name, "ARCHIVE must be 0, 1, 2 or 3");
    first = last = *archive;
  }
  for (uint32_t a = first; a <= last; ++a) {
    // Each number gets a fresh archive object. The first one that cannot be opened ends the
    // command, after the tables of those before it are printed.
    CZEPHFile_BIN_TQ4 archive;
    std::string reason;
    if (!OpenArchiveReadOnly(dataDir, a, &archive, &reason))
      return Refuse(ArchivePath(dataDir, a), reason);
    ListArchive(archive, a);
  }
  return kExitOk;
}
