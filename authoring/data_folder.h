// Writing data folders: the four archives LINKDATA0..3.BIN and their index LINKDATA.idx (layout in
// archive/index_entry.h), built in memory from a list of entries per archive.
#ifndef LINKPATCH_AUTHORING_DATA_FOLDER_H_
#define LINKPATCH_AUTHORING_DATA_FOLDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "archive/chunked_writer.h"
#include "archive/folder_layout.h"
#include "authoring/file_bytes.h"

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
  // Writes the five files into the existing folder `folder`. Write errors throw CFileException.
  void Write(const std::string& folder) const;
};

#endif  // LINKPATCH_AUTHORING_DATA_FOLDER_H_
