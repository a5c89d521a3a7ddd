// Comparing two data folders of one layout entry by entry, by decoded content, and what each
// changed entry becomes in a patch.
//
// An entry whose decoded content is the same in both folders is no change, however it is stored
// (moved, compressed or not, chunked differently); bytes no index record references are never
// looked at. A changed entry becomes:
//   - a motion record when both contents are motion containers (archive/motion_locator.h) with
//     the block at the same place and every byte outside the 0x8400-byte block equal: the payload
//     is EDITED's block. This also serves a compressed ORIGINAL, which the patcher expands first,
//     and it is preferred for an uncompressed one: a smaller payload, and it still applies to a
//     folder where the entry is stored compressed.
//   - a whole-entry record when ORIGINAL's entry is uncompressed and EDITED's content has the
//     same length as its stored bytes: the payload is EDITED's content.
//     A compressed ORIGINAL that is its archive's first entry is the exception: the patcher never
//     expands it (its offset 0 marks where the archive's section of the index starts), so its
//     change is refused.
//   - otherwise nothing the patch format can express; the reason says why.
#ifndef LINKPATCH_TOOLS_FOLDER_DIFF_H_
#define LINKPATCH_TOOLS_FOLDER_DIFF_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/file_bytes.h"
#include "tools/folder_layout.h"

enum class EntryVerdict { kSame, kWholeEntry, kMotion, kInexpressible };

struct EntryComparison {
  EntryVerdict verdict = EntryVerdict::kSame;
  std::string reason;  // for kInexpressible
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
  uint32_t length = 0;         // of its payload: EDITED's content, or its motion block
  uint32_t contentOffset = 0;  // kind 3 only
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

// The payload of `change`'s record, read again from `edited`: its content, or its motion block.
// Nothing when the entry can no longer be read as it was compared.
std::optional<Bytes> ChangePayload(FolderArchives& edited, const EntryChange& change);

#endif  // LINKPATCH_TOOLS_FOLDER_DIFF_H_
