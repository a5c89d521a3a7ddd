// The patch manifest: the text file an author writes to describe a patch.
//
// One record a line, fields separated by spaces or tabs:
//
//   ARCHIVE ENTRY KIND PAYLOAD-FILE
//
//   ARCHIVE       0..3, for LINKDATA0.BIN .. LINKDATA3.BIN
//   ENTRY         the entry number in layout-1 numbering (decimal, or hex with 0x)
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
// its archive's section once converted. True when there is none. The manifest itself not being
// readable throws CFileException.
bool ReadManifest(const std::string& path, LayoutType layoutType,
                  std::vector<PayloadRecord>* records, std::vector<ManifestProblem>* problems);

#endif  // LINKPATCH_TOOLS_MANIFEST_H_
