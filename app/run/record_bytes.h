// The bytes a record's write replaces, as an archive holds them just before the write: what the
// check section's before and after hashes are taken of, what a dry run keeps for an undo, and what
// the run compares with its plan before it writes.
//
// For every kind but new content they are the target's bytes in the archive: a whole entry's
// stored bytes, a motion block, or a range of an entry's (expanded) content. For new content they
// are the entry's whole content, decoded when it is compressed: a copy appended at the archive's
// end replaces the entry as a whole, not the bytes that were there. A compressed entry that cannot
// be decoded has its stored bytes for content here, so that new content can still replace it.
#ifndef LINKPATCH_APP_RECORD_BYTES_H_
#define LINKPATCH_APP_RECORD_BYTES_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "app/patch/content_hash.h"
#include "app/run/record_target.h"

// The replaced bytes of entry `n`'s record whose target is `target` (outcome kWrite). Nothing when
// the archive ends before them. Read errors throw CFileException.
std::optional<std::vector<uint8_t>> ReadReplacedBytes(CZEPHFile_BIN_TQ4& archive, uint32_t n,
                                                      const RecordTarget& target);
// Their hash, read in pieces of at most a mebibyte where they lie in the archive. False when the
// archive ends before them. Read errors throw CFileException.
bool HashReplacedBytes(CZEPHFile_BIN_TQ4& archive, uint32_t n, const RecordTarget& target,
                       ContentHash* hash);
// The content of entry `n` as a record of new content replaces it (see above).
std::optional<std::vector<uint8_t>> ReplacedContent(CZEPHFile_BIN_TQ4& archive, uint32_t n);

#endif  // LINKPATCH_APP_RECORD_BYTES_H_
