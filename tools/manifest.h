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
//   KIND          "entry" (the payload replaces the entry's stored bytes) or "motion" (the
//                 payload replaces the motion block inside the entry: 0x8400 bytes)
//   PAYLOAD-FILE  the rest of the line, relative to the manifest's folder
//
// "#" starts a comment that runs to the end of the line; blank lines are skipped. Records keep
// the manifest's order, which is the order the patcher applies them in.
#ifndef LINKPATCH_TOOLS_MANIFEST_H_
#define LINKPATCH_TOOLS_MANIFEST_H_

#include <string>
#include <vector>

#include "app/patch_block_writer.h"
#include "authoring/file_bytes.h"

// One refused line: "MANIFEST:LINE" and the reason.
struct ManifestProblem {
  std::string where;
  std::string reason;
};

// Reads the manifest at `path` and every payload it names, for a patch of `layoutType`. Every
// line the patcher would refuse for certain is reported: an archive outside 0..3, an unknown
// kind, a missing or empty payload, a motion payload that is not 0x8400 bytes, an entry beyond
// the archive's entry count in that layout. True when there is none. The manifest itself not being
// readable throws CFileException.
bool ReadManifest(const std::string& path, LayoutType layoutType,
                  std::vector<PayloadRecord>* records, std::vector<ManifestProblem>* problems);

#endif  // LINKPATCH_TOOLS_MANIFEST_H_
