// Comparing two data folders of one layout entry by entry, by decoded content, and the records
// that turn each changed entry into EDITED's.
//
// An entry whose decoded content is the same in both folders is no change, however it is stored
// (moved, compressed or not, chunked differently); bytes no index record references are never
// looked at. A changed entry becomes the records that cost the patch the fewest bytes, a record
// costing its payload and kRecordCost bytes of table and check section:
//   - bytes at an offset, one record for each run of changed bytes, runs closer than kRecordCost
//     merged into one (the bytes between cost less than another record); a compressed ORIGINAL
//     is expanded by the patcher first;
//   - a motion record when both contents are motion containers with the block at the same place
//     and every byte outside the 0x8400-byte block equal;
//   - a whole-entry record when ORIGINAL's entry is uncompressed: EDITED's content;
//   - new content: EDITED's content, of whatever size;
//   - a delta: the operations that make EDITED's content of ORIGINAL's (delta_encoder.h), of
//     whatever size; with new content, the only records when the size changed.
// On equal cost the earlier kind in the order motion, whole entry, bytes, new content, delta wins.
// A section's first entry never moves and, compressed, is never expanded: it can only take bytes or
// a whole-entry or motion record while it is uncompressed and keeps its size. What no record can
// make is refused with the reason.
#ifndef LINKPATCH_TOOLS_FOLDER_FOLDER_DIFF_H_
#define LINKPATCH_TOOLS_FOLDER_FOLDER_DIFF_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/patch/patch_data.h"
#include "archive/folder_archives.h"
#include "authoring/file_bytes.h"

// What one record costs a patch made against a folder besides its payload: its 32 bytes in the
// table and its payload, before and after hashes in the check section.
constexpr uint32_t kRecordCost = 32 + 3 * 16;

// One record of an entry's change: its kind and, for bytes at an offset, where they lie in the
// entry's content (for a delta, the new content's size); `length` is the payload's.
struct ContentRecord {
  uint32_t kind = kKindWholeEntry;
  uint32_t contentOffset = 0;
  uint32_t length = 0;
  bool operator==(const ContentRecord& other) const {
    return kind == other.kind && contentOffset == other.contentOffset && length == other.length;
  }
};

struct EntryComparison {
  bool same = true;
  std::vector<ContentRecord> records;  // when changed and expressible
  std::string reason;                  // when changed and no record can make it
};

// How ORIGINAL's entry is stored: compressed or not, and whether it is its archive's first entry.
struct OriginalStorage {
  bool compressed = false;
  bool startsSection = false;
};

// The verdict for one entry whose decoded contents are `original` (stored as `storage` says) and
// `edited`.
EntryComparison CompareEntryContents(const Bytes& original, OriginalStorage storage,
                                     const Bytes& edited);

// A change a record can make; `n` in the folders' own numbering.
struct EntryChange {
  uint32_t archive = 0;
  uint32_t n = 0;
  uint32_t kind = kKindWholeEntry;
  uint32_t length = 0;         // of its payload: EDITED's content, its motion block, a delta
  uint32_t contentOffset = 0;  // kind 3: the offset; kind 4: EDITED's content's size
};

// A change no record can make, or an entry that could not be compared.
struct RefusedChange {
  uint32_t archive = 0;
  uint32_t n = 0;
  std::string reason;
};

struct FolderDiff {
  std::vector<EntryChange> changes;  // in archive and entry order
  std::vector<RefusedChange> refused;
  uint64_t entriesCompared = 0;
  uint64_t bytesRead = 0;  // stored bytes read from both folders
};

// Compares every entry of `original` with the same entry of `edited` (the same entry counts),
// one entry of each in memory at a time, with a progress bar on a terminal. Read errors throw
// CFileException.
FolderDiff DiffFolders(FolderArchives& original, FolderArchives& edited);

// The last entry content ChangePayload read, kept for the next records of the same entry.
struct EntryContentCache {
  uint32_t archive = kArchiveCount;
  uint32_t n = 0;
  std::optional<Bytes> content;
};

// The payload of `change`'s record, read again from `edited` (once for the records of one entry
// that follow each other, through `cache`): its content, its motion block, or its bytes; for a
// delta, made again of the entry's content in `original` and in `edited`. Nothing when the entry
// can no longer be read as it was compared.
std::optional<Bytes> ChangePayload(FolderArchives& original, FolderArchives& edited,
                                   const EntryChange& change, EntryContentCache* cache);

#endif  // LINKPATCH_TOOLS_FOLDER_FOLDER_DIFF_H_
