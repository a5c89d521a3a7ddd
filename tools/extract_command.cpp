// extract: an entry's bytes, decoded when compressed.
#include <cstdio>

#include "archive/motion_locator.h"
#include "authoring/file_bytes.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/data_dir.h"
#include "tools/tool_output.h"

namespace {

const CommandSyntax kSyntax = {
    "extract",
    "usage: linkpatch-tool extract DATADIR ARCHIVE ENTRY [--motion] -o FILE\n"
    "\n"
    "Writes entry ENTRY (the folder's own numbering) of archive ARCHIVE (0..3) to FILE: its\n"
    "stored bytes, or its decoded bytes when it is compressed. This is what an author edits\n"
    "to make an \"entry\" payload. With --motion, only the entry's 0x8400-byte motion block\n"
    "(decoded when the entry is compressed): a \"motion\" payload. An entry without one is\n"
    "refused.\n",
    {"-o"},
    3,
    3,
    {"--motion"},
};

}  // namespace

int RunExtract(const Words& words) {
  Arguments arguments;
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  if (!arguments.options.count("-o")) return UsageError(kSyntax.name, "-o FILE is required");
  const std::string& dataDir = arguments.positional[0];
  std::optional<uint32_t> archiveNumber = ParseArchive(arguments.positional[1]);
  std::optional<uint32_t> n = ParseNumber(arguments.positional[2]);
  if (!archiveNumber) return UsageError(kSyntax.name, "ARCHIVE must be 0, 1, 2 or 3");
  if (!n) return UsageError(kSyntax.name, "ENTRY must be a number");

  CZEPHFile_BIN_TQ4 archive;
  std::string reason, path = ArchivePath(dataDir, *archiveNumber);
  if (!OpenArchiveReadOnly(dataDir, *archiveNumber, &archive, &reason)) return Refuse(path, reason);
  if (*n >= archive.GetEntryCount())
    return Refuse(path, "entry " + std::to_string(*n) + " is beyond its " +
                            std::to_string(archive.GetEntryCount()) + " entries");
  if (!archive.IsEntryAddressable(*n))
    return Refuse(path, "entry " + std::to_string(*n) + " lies beyond 4 GiB");
  std::optional<std::vector<uint8_t>> bytes = archive.ReadEntry(*n);
  if (!bytes) return Refuse(path, "entry " + std::to_string(*n) + " cannot be read or decoded");
  if (arguments.options.count("--motion")) {
    bytes = CopyMotionBlock(*bytes);
    if (!bytes)
      return Refuse(path, EntryName(*archiveNumber, *n) +
                              " holds no motion block: it does not start with a 3- or 4-part "
                              "motion container's header, or is too short for the block");
  }
  WriteFileBytes(arguments.options["-o"], *bytes);
  std::printf("%s: %s bytes\n", arguments.options["-o"].c_str(),
              DecimalAndHex(bytes->size()).c_str());
  return kExitOk;
}
