// extract: an entry's bytes, decoded when compressed.
#include <algorithm>
#include <cstdio>

#include "archive/folder_files.h"
#include "archive/motion_locator.h"
#include "platform/app.h"
#include "platform/output_file.h"
#include "tools/cli/command_line.h"
#include "tools/cli/numbers.h"
#include "tools/cli/tool_output.h"
#include "tools/commands/commands.h"
#include "tools/folder/open_folder.h"

namespace {

// The bytes on standard output, switched to binary where the C runtime would translate them.
bool WriteStandardOutput(const std::vector<uint8_t>& bytes) {
  SetStandardOutputBinary();
  // A full count from fwrite only says that the bytes reached the stream's buffer; an error such
  // as a full disk may show up at the flush, so both must succeed.
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
         std::fflush(stdout) == 0;
}

// The two closing numbers are the fewest and the most positional words. Both are three, which is
// why RunExtract can use positional[0] to positional[2] without looking at the size.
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
    3,
    3,
};

// Entry `n` of `archive` of `dataDir`: its content, or with `motion` its motion block.
Result ReadEntryBytes(FileSystem& files, const std::string& dataDir, uint32_t archiveNumber,
                      uint32_t n, bool motion, std::vector<uint8_t>* out) {
  CZEPHFile_BIN_TQ4 archive;
  std::string path = ArchivePath(dataDir, archiveNumber);
  if (Result opened = OpenArchiveToRead(files, dataDir, archiveNumber, &archive); !opened.ok())
    return opened;
  // Entries count from zero: of 10 entries, 9 is the last accepted and 10 is refused. This has to
  // come before the calls below that take n.
  if (n >= archive.GetEntryCount())
    return Result::Trouble(path, "entry " + std::to_string(n) + " is beyond its " +
                                     std::to_string(archive.GetEntryCount()) + " entries");
  // Tested apart from the read so that the user is told this reason and not the general message
  // about a failed read.
  if (!archive.IsEntryAddressable(n))
    return Result::Trouble(path, "entry " + std::to_string(n) + " lies beyond 4 GiB");
  std::optional<std::vector<uint8_t>> bytes = archive.ReadEntry(n);
  archive.Close();  // held no longer than the read: a patcher may be waiting for it
  // Looked at only after Close, so the archive is released on a failed read too.
  if (!bytes)
    return Result::Trouble(path, "entry " + std::to_string(n) + " cannot be read or decoded");
  if (motion) {
    // Works on the content already decoded, so compressed and plain entries take the same path.
    // The block replaces the whole entry in bytes, and an empty result means that there is no
    // block to copy.
    bytes = CopyMotionBlock(*bytes);
    if (!bytes)
      return Result::Trouble(path, EntryName(archiveNumber, n) +
                                       " holds no motion block: it does not start with a 3- or "
                                       "4-part motion container's header, or is too short for "
                                       "the block");
  }
  *out = std::move(*bytes);
  return Result();
}

}  // namespace

int RunExtract(FileSystem& files, const Words& words) {
  std::optional<std::string> out;
  bool motion = false;
  Words positional;
  Result parsed = ParseCommandLine(
      kSyntax, {Option::Value("-o", &out), Option::Flag("--motion", &motion)}, words, &positional);
  if (!parsed.ok()) return PrintResult(parsed);
  if (!out) return PrintResult(Result::Usage(kSyntax.name, "-o FILE is required"));
  const std::string& dataDir = positional[0];
  std::optional<uint32_t> archiveNumber = ParseArchive(positional[1]);
  std::optional<uint32_t> n = ParseNumber(positional[2]);
  if (!archiveNumber)
    return PrintResult(Result::Usage(kSyntax.name, "ARCHIVE must be 0, 1, 2 or 3"));
  if (!n) return PrintResult(Result::Usage(kSyntax.name, "ENTRY must be a number"));

  std::vector<uint8_t> bytes;
  std::string path = ArchivePath(dataDir, *archiveNumber);
  if (Result read = ReadEntryBytes(files, dataDir, *archiveNumber, *n, motion, &bytes); !read.ok())
    return PrintResult(read);
  // Standard output bypasses OutputFile, and the summary line at the end is not printed, since it
  // would be mixed into the entry's bytes.
  if (*out == "-")
    return WriteStandardOutput(bytes) ? kExitOk : PrintResult(Result::Trouble("-", "write failed"));
  OutputFile file(files);
  std::string reason;
  // The tests stop at the first failure, so reason belongs to that one. The output is held against
  // the archive and the index just used, and nothing is written to it until both are ruled out.
  if (!file.Create(*out, &reason) || !file.Admits(path, &reason) ||
      !file.Admits(DataFolderIndexPath(dataDir), &reason))
    return PrintResult(Result::Trouble(*out, reason));
  // Goes in pieces of at most 1 GiB so that each length fits a uint32_t: 2.5 GiB takes three
  // writes, of 1, 1 and 0.5 GiB. An empty entry skips the loop.
  for (size_t done = 0; done < bytes.size();) {
    uint32_t piece = static_cast<uint32_t>(std::min<size_t>(bytes.size() - done, 1u << 30));
    file.Write(bytes.data() + done, piece);
    done += piece;
  }
  file.Commit(false);
  std::printf("%s: %s bytes\n", out->c_str(), DecimalAndHex(bytes.size()).c_str());
  return kExitOk;
}
