// Fixture writers: data folders with the real entry counts, chunked and motion entries, and patch
// executables, all built in memory and written to a folder.
#ifndef LINKPATCH_TESTS_FIXTURES_H_
#define LINKPATCH_TESTS_FIXTURES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/patch_data.h"
#include "archive/chunked_writer.h"

using Bytes = std::vector<uint8_t>;

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
// A fresh empty folder under the system's temporary folder.
std::string MakeTempFolder(const std::string& tag);
void RemoveFolder(const std::string& path);

// `length` bytes that depend on `seed` and do not compress well.
Bytes PatternBytes(uint32_t seed, uint32_t length);
// `length` bytes that depend on `seed` and compress well.
Bytes TextBytes(uint32_t seed, uint32_t length);
// A motion container of 3 or 4 parts: header, part 0 (0x3C00), part 1 (0x4800), further parts of
// `otherPartSize` bytes, compressible contents from `seed`.
Bytes MakeMotionContainer(uint32_t partCount, uint32_t seed, uint32_t otherPartSize = 0x400);

struct FolderEntry {
  Bytes stored;       // the bytes in the archive
  uint64_t size = 0;  // the index's size field
  bool compressed = false;
  // Written to the index instead of the real offset or stored size when nonzero (for entries
  // that claim to lie beyond 4 GiB, or past the archive's end).
  uint64_t offsetOverride = 0;
  uint64_t storedSizeOverride = 0;
};

// A plain entry holding `bytes`.
FolderEntry PlainEntry(Bytes bytes);
// A compressed entry whose decoded content is `content`.
FolderEntry ChunkedEntry(const Bytes& content, const ChunkedOptions& options = ChunkedOptions());

// The four archives and their index. Entries are laid out in order, each on a 16-byte boundary;
// an archive's first entry is at offset 0 and holds at least one byte.
struct DataFolder {
  std::vector<FolderEntry> archives[kArchiveCount];

  // Every archive with the entry counts of `layoutType`, each entry small plain bytes.
  static DataFolder Generate(LayoutType layoutType, uint32_t seed = 1);

  // Offset of entry n of `archive` as Write lays it out.
  uint64_t OffsetOf(uint32_t archive, uint32_t n) const;
  Bytes ArchiveBytes(uint32_t archive) const;
  Bytes IndexBytes() const;
  void Write(const std::string& folder) const;
};

class CZEPHFile_BIN_TQ4;
// Writes into `dir` a folder whose LINKDATA0.BIN holds `entries` (the other archives one small
// entry each) and opens archive 0 read-write, unshared.
bool OpenSmallArchive(const std::string& dir, const std::vector<FolderEntry>& entries,
                      CZEPHFile_BIN_TQ4* archive);

struct FixtureRecord {
  uint32_t archive = 0;
  uint32_t entry = 0;
  uint32_t kind = kKindWholeEntry;
  Bytes payload;
};

// The patch block for `records`, to be appended to a stub of `stubLength` bytes: payloads, table,
// trailer, with absolute offsets.
Bytes BuildPatchBlock(uint64_t stubLength, LayoutType layoutType,
                      const std::vector<FixtureRecord>& records);
// The record table for `table` followed by the trailer, the table lying at `tableOffset`.
Bytes PatchTableAndTrailer(LayoutType layoutType, uint64_t tableOffset,
                           const std::vector<PatchRecord>& table);
// Copies the stub, appends `block` and makes the result executable.
void WritePatchExecutable(const std::string& stubPath, const std::string& outPath,
                          const Bytes& block);

#endif  // LINKPATCH_TESTS_FIXTURES_H_
