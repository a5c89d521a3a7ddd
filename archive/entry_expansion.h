// Expansion: a compressed entry turned into an uncompressed copy at the end of its archive
// (ExpandEntry), and new content for an entry appended the same way (ReplaceEntryContent). Both
// are operations of the archive object (archive_file.h); this is what they leave on disk, and in
// which order, so that a crash at any moment leaves a sound index.
//
// Archives grow only in whole blocks of kArchiveBlockBytes (2048). Appended for entry n of an
// archive whose length was `end`, with `size` bytes of copy (the decoded entry, or the new
// content):
//
//   [end, copy)                 zero fill up to the next multiple of 2048 (none when `end` is one)
//   [copy, copy + size)         the copy
//   [copy + size, multiple)     zero fill up to the next multiple of 2048 (none when it ends on
//   one)
//
// and the entry's 32-byte record in LINKDATA.idx, at byte (section base + n) x 32, is rewritten:
// offset = copy, size = stored size = size, compressed = 0 (UncompressedCopyEntry in
// index_entry.h). The old stored bytes stay behind, unreferenced. A copy is never placed at
// offset 0, nor where it would reach 4 GiB: 0 marks a section's start in the index, and entries
// are addressed with 32-bit offsets. For the same reason a section's first entry is never
// expanded or given new content: moving it would join its section to the one before it.
//
// Crash order. Everything that can refuse (the entry number, the section start, the entry's place
// in its archive, decoding, the 4 GiB limit, opening the index for writing) is settled before the
// first byte is appended. Then:
//   1. the fill, the copy and its fill are appended to the archive, and the archive is flushed;
//   2. the index record is rewritten, and the index is flushed.
// So the record on disk points either at the old stored bytes or at a copy that is really there;
// a crash between the steps leaves only unreferenced bytes at the archive's end. A caller that
// keeps a journal able to put back both the archive's length and the record may switch the
// flushes off (SetFlushEachExpansion) and flush each file once at its end instead.
#ifndef LINKPATCH_ARCHIVE_ENTRY_EXPANSION_H_
#define LINKPATCH_ARCHIVE_ENTRY_EXPANSION_H_

#include <cstdint>

// Archives grow in whole blocks of this many bytes: an expanded entry's copy starts on one.
constexpr uint32_t kArchiveBlockBytes = 2048;

#endif  // LINKPATCH_ARCHIVE_ENTRY_EXPANSION_H_
