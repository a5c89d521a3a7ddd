// extract: an entry's bytes, decoded when compressed.
#include <algorithm>
#include <cstdio>

#include "archive/folder_archives.h"
#include "archive/motion_locator.h"
#include "platform/app.h"
#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/tool_output.h"

namespace {

// The bytes on standard output, switched to binary where the C runtime would translate them.
bool WriteStandardOutput(const std::vector<uint8_t>& bytes) {
  SetStandardOutputBinary();
  // The flush is part of the test because buffered bytes may fail only when they are really
  // written out.
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
         std::fflush(stdout) == 0;
}

const CommandSyntax kSyntax = {
    "extract",
    "usage: linkpatch-tool extract DATADIR ARCHIVE ENTRY [--motion] -o FILE\n"
    "\n"
    "Writes entry ENTRY (the folder's own numbering) of archive ARCHIVE (0..3) to FILE (\"-\":\n"
    "standard output): its stored bytes, or its decoded bytes when it is compressed. FILE is\n"
    "replaced only once it is complete, and never when it is an input. This is what an author\n"
    "edits to make an \"entry\" payload. With --motion, only the entry's 0x8400-byte motion\n"
    "block (decoded when the entry is compressed): a \"motion\" payload. An entry without one\n"
    "is refused.\n"
    "Exit status 0 when FILE is written, 2 when it is not.\n",
    {"-o"},
    3,
    3,
    {"--motion"},
};

}  // namespace

int RunExtract(const Words& words) {
  Arguments arguments;
  // A negative status means the words were parsed and the command goes on; zero or more is already
  // the exit status.
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  if (!arguments.options.count("-o")) return UsageError(kSyntax.name, "-o FILE is required");
  const std::string& dataDir = arguments.positional[0];
  std::optional<uint32_t> archiveNumber = ParseArchive(arguments.positional[1]);
  std::optional<uint32_t> n = ParseNumber(arguments.positional[2]);
  if (!archiveNumber) return UsageError(kSyntax.name, "ARCHIVE must be 0, 1, 2 or 3");
  if (!n) return UsageError(kSyntax.name, "ENTRY must be a number");

  CZEPHFile_BIN_TQ4 archive;
  std::string reason, path = ArchivePath(dataDir, *archiveNumber);
  ArchiveOpenFailure failure;
  if (!OpenFolderArchive(RealFileSystem(), Utf8ToWide(dataDir), *archiveNumber,
                         CFile::kModeRead | CFile::kShareDenyNone, &archive, &failure))
    return Trouble(WideToUtf8(failure.path), WideToUtf8(failure.reason));
  // Entries count from 0: in an archive of 10, entry 9 is accepted and 10 is refused. The calls
  // below rely on this bound.
  if (*n >= archive.GetEntryCount())
    return Trouble(path, "entry " + std::to_string(*n) + " is beyond its " +
                             std::to_string(archive.GetEntryCount()) + " entries");
  // Tested apart from the read so that the message can name the exact cause.
  if (!archive.IsEntryAddressable(*n))
    return Trouble(path, "entry " + std::to_string(*n) + " lies beyond 4 GiB");
  std::optional<std::vector<uint8_t>> bytes = archive.ReadEntry(*n);
  archive.Close();  // held no longer than the read: a patcher may be waiting for it
  // The archive is already closed here, so everything below works from the bytes in memory.
  if (!bytes) return Trouble(path, "entry " + std::to_string(*n) + " cannot be read or decoded");
  if (arguments.options.count("--motion")) {
    // The search runs on the decoded content, so a compressed entry needs no special case. The
    // block replaces the whole entry in bytes, and both kinds of output below then treat it alike.
    bytes = CopyMotionBlock(*bytes);
    if (!bytes)
      return Trouble(path, EntryName(*archiveNumber, *n) +
                               " holds no motion block: it does not start with a 3- or 4-part "
                               "motion container's header, or is too short for the block");
  }
  const std::string& out = arguments.options["-o"];
  // Returns before the closing size message, which goes to standard output too and would otherwise
  // end up among the entry's bytes.
  if (out == "-") return WriteStandardOutput(*bytes) ? kExitOk : Trouble("-", "write failed");
  OutputFile file;
  // The output is checked against both files the entry was found through, the archive and the
  // folder's index, before a byte is written. The first test that fails supplies the reason.
  if (!file.Create(out, &reason) || !file.Admits(path, &reason) ||
      !file.Admits(DataFolderIndexPath(dataDir), &reason))
    return Trouble(out, reason);
  // Write is given a 32-bit count, so the content goes out in pieces of at most 1 GiB: 2.5 GiB
  // takes pieces of 1, 1 and 0.5. Empty content skips the loop and is still committed.
  for (size_t done = 0; done < bytes->size();) {
    uint32_t piece = static_cast<uint32_t>(std::min<size_t>(bytes->size() - done, 1u << 30));
    file.Write(bytes->data() + done, piece);
    done += piece;
  }
  // Reached only when every piece was written without an exception, and done before the message so
  // that success is not reported early.
  file.Commit(false);
  std::printf("%s: %s bytes\n", out.c_str(), DecimalAndHex(bytes->size()).c_str());
  return kExitOk;
}
