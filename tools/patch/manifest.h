// The patch manifest: the text file an author writes to describe a patch.
//
// One record a line, fields separated by spaces or tabs:
//
//   ARCHIVE ENTRY KIND PAYLOAD-FILE
//
//   ARCHIVE       0..3, for LINKDATA0.BIN .. LINKDATA3.BIN
//   ENTRY         the entry number in the numbering of a folder of the patch's layout, as list
//                 and extract print it (decimal, or hex with 0x); the record stores it in
//                 layout-1 numbering, which the patcher converts back
//   KIND          "entry" (the payload replaces the entry's stored bytes), "motion" (the
//                 payload replaces the motion block inside the entry: 0x8400 bytes), "content"
//                 (the payload becomes the entry's content, of any length) or "bytes@OFFSET"
//                 (the payload replaces its length of bytes at OFFSET of the entry's content,
//                 decimal or hex with 0x: "bytes@0x1A0")
//   PAYLOAD-FILE  the rest of the line, relative to the manifest's folder; or, between double
//                 quotes, a path that may hold spaces at its ends, "#" and quotes (each doubled:
//                 "a ""b"".bin" is a "b".bin)
//
//   ARCHIVE ENTRY delta OLD-FILE NEW-FILE
//
//   The entry's content before and after (decoded), each a word without spaces or quoted as
//   above: the record's payload is the delta that makes NEW-FILE of OLD-FILE (delta_encoder.h),
//   and the entry's new content is placed as new content is.
//
// "#" starts a comment that runs to the end of the line (outside a quoted path); blank lines are
// skipped. A UTF-8 byte-order mark at the start is skipped. Records keep the manifest's order,
// which is the order the patcher applies them in.
#ifndef LINKPATCH_TOOLS_PATCH_MANIFEST_H_
#define LINKPATCH_TOOLS_PATCH_MANIFEST_H_

#include <string>
#include <vector>

#include "tools/patch/patch_writer.h"

class FileSystem;

// One refused line: "MANIFEST:LINE" and the reason.
struct ManifestProblem {
  std::string where;
  std::string reason;
};

// Reads the manifest at `path` on `files` (and its payloads' lengths there) for a patch of
// `layoutType`: each record with its payload's path and length (payloads are not read; a delta's
// is made and kept), and in `places`, when given, each record's "MANIFEST:LINE". Every line the
// patcher would refuse for certain is a problem: an archive outside 0..3, an unknown kind, a
// missing, empty or not regular payload, a motion payload that is not 0x8400 bytes, bytes whose
// range ends at 4 GiB or beyond, an entry beyond the archive's entry count in that layout, new
// content or a delta for an archive's first entry; so is a manifest without records. A record
// that writes bytes an earlier one writes is a warning (the first 20 listed, the rest counted in
// one): every record overlaps every other on its entry, but two of bytes at an offset only where
// their ranges do. True when there is no problem. A manifest that cannot be opened is a problem
// too, named by `path` as given (the patcher's file errors name a file without its folder); a
// read error throws CFileException.
bool ReadManifest(FileSystem& files, const std::string& path, LayoutType layoutType,
                  std::vector<PatchPayload>* records, std::vector<std::string>* places,
                  std::vector<ManifestProblem>* problems, std::vector<ManifestProblem>* warnings);

// `path` as a manifest line's PAYLOAD-FILE: as it is, or quoted when it holds a space, a tab,
// "#" or a quote (or is empty).
std::string QuoteManifestPath(const std::string& path);

#endif  // LINKPATCH_TOOLS_PATCH_MANIFEST_H_
