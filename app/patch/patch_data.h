// The patch file room (app/patch/): the patch block and its check section, the block's writer,
// the loaded patch with its payloads staged out of the patch file, the patch's about text and
// identity, and the content hash. It uses archive/ and platform/ only; every other room of app/,
// and the tool, use it.
//
// The patch data appended to the patcher's own executable. The layouts it targets, and the
// archives' names, are the data folder's (archive/folder_layout.h, archive/folder_files.h).
//
// Block layout, as the authoring tool writes it: payloads, then the record table, then the
// trailer. Every offset is absolute from the start of the executable file; the patcher relies on
// the offsets only, not on where things lie. All integers are 32-bit little-endian.
//
// PatchTrailer, the last 24 bytes of the file (positions from the end):
//   -24  4  version       only 1 is accepted
//   -20  4  layout type   2, 4, or anything else for the base layout (1)
//   -16  4  table offset  file offset of the first record
//   -12  4  record count
//   -8   8  signature     the ASCII bytes "PATCHDAT", no terminator
//
// PatchRecord, 32 bytes each, back to back, applied in table order:
//   +0   4  archive number  0..3: LINKDATA0.BIN .. LINKDATA3.BIN
//   +4   4  entry number    within the archive's section, in layout-1 numbering
//   +8   4  kind            0: whole entry, 1: motion block, 2: new content, 3: bytes at an
//                           offset, 4: delta; else unsupported
//   +12  4  payload offset
//   +16  4  payload length  0: the record is ignored entirely
//   +20  4  content offset  kind 3: where in the entry's content the payload goes; kind 4: the
//                           size of the new content the delta makes; written as zero for the
//                           other kinds, and not read for them
//   +24  8  reserved        written as zero, never read
//
// Kinds:
//   0  whole entry  the payload replaces the entry's stored bytes; its length is their size
//   1  motion       the payload replaces the 0x8400-byte motion block inside the entry, which is
//                   expanded first when it is compressed
//   2  new content  the payload becomes the entry's content, of any length: it is appended to the
//                   archive on a 2048-byte boundary (zero fill after it, as an expansion appends)
//                   and the entry's index record points at it, uncompressed. Never for the
//                   section's first entry (its offset 0 marks the section), nor for a copy that
//                   would reach 4 GiB
//   3  bytes        the payload replaces the bytes [content offset, content offset + length) of
//                   the entry's content, which is expanded first when it is compressed; a range
//                   that runs past the entry's end is refused
//   4  delta        the payload is a list of operations over the entry's old content (decoded when
//                   it is compressed) that make its new content, of the size at +20: copies of old
//                   bytes and bytes of the payload (layout in app/run/delta_record.h). The new
//                   content is then placed exactly as kind 2's is
// A patcher that knows only kinds 0 and 1 says "Unsupport data type" for kinds 2 to 4 and goes on
// with the next record; one that knows kinds 0 to 3 says it for kind 4.
#ifndef LINKPATCH_APP_PATCH_DATA_H_
#define LINKPATCH_APP_PATCH_DATA_H_

#include <cstdint>
#include <string>
#include <vector>

#include "archive/folder_layout.h"

class CFile;

constexpr uint32_t kTrailerBytes = 24;
constexpr uint32_t kRecordBytes = 32;
constexpr uint32_t kPatchVersion = 1;
constexpr char kPatchSignature[8] = {'P', 'A', 'T', 'C', 'H', 'D', 'A', 'T'};

enum RecordKind : uint32_t {
  kKindWholeEntry = 0,
  kKindMotion = 1,
  kKindNewContent = 2,
  kKindBytes = 3,
  kKindDelta = 4,
};

// A kind's name, as the listings and the JSON documents give it: "entry", "motion", "content",
// "bytes", "delta", or "kind N" for a kind the patcher does not support.
std::string RecordKindName(uint32_t kind);

struct PatchTrailer {
  uint32_t version = kPatchVersion;
  LayoutType layoutType = 1;
  uint32_t tableOffset = 0;
  uint32_t recordCount = 0;
};

struct PatchRecord {
  uint32_t archive = 0;
  uint32_t entry = 0;
  uint32_t kind = kKindWholeEntry;
  uint32_t payloadOffset = 0;
  uint32_t payloadLength = 0;
  uint32_t contentOffset = 0;  // kind 3: the offset; kind 4: the new content's size
};

// The outcome of looking for the block at the end of an executable.
enum class PatchBlockStatus {
  kOk,
  kNoSignature,   // no patch data at all
  kBadVersion,    // signature found, version is not 1
  kInvalidBlock,  // the table or a payload lies outside the file, or a record names archive > 3
};

// Reads trailer and table from `exe` and checks that every part the run will use lies inside the
// file. On kOk, `trailer` and `records` are filled; otherwise their contents are unspecified.
// Nothing is allocated for a table that does not fit in the file. Read errors throw.
PatchBlockStatus ReadPatchBlock(CFile& exe, PatchTrailer* trailer,
                                std::vector<PatchRecord>* records);

void SerializePatchTrailer(const PatchTrailer& trailer, uint8_t out[kTrailerBytes]);
void SerializePatchRecord(const PatchRecord& record, uint8_t out[kRecordBytes]);
PatchTrailer ParsePatchTrailer(const uint8_t in[kTrailerBytes]);
PatchRecord ParsePatchRecord(const uint8_t in[kRecordBytes]);

#endif  // LINKPATCH_APP_PATCH_DATA_H_
