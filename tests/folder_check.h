// Comparing a data folder after an interrupted or failed run with the folder one uninterrupted
// run leaves: what "nothing lost" means for the five files.
#ifndef LINKPATCH_TESTS_FOLDER_CHECK_H_
#define LINKPATCH_TESTS_FOLDER_CHECK_H_

#include <map>
#include <string>

#include "tests/fixtures.h"

// The bytes of LINKDATA0..3.BIN and LINKDATA.idx of one folder.
struct FolderBytes {
  Bytes archives[kArchiveCount];
  Bytes index;

  static FolderBytes Read(const std::string& folder);
  void Write(const std::string& folder) const;

  bool operator==(const FolderBytes& other) const {
    for (uint32_t a = 0; a < kArchiveCount; ++a) {
      if (archives[a] != other.archives[a]) return false;
    }
    return index == other.index;
  }
};

// Empty when `result` is equivalent to `reference`, the folder one uninterrupted run made from
// `before`: every index record and the bytes every record references are the same, except that an
// entry the reference run expanded may sit elsewhere (on a 2048 boundary past the archive's old
// end); the archives' old bytes are the same everywhere; whatever else lies past an archive's old
// end is referenced by no record. Otherwise the first difference, in words.
std::string FindInequivalence(const FolderBytes& before, const FolderBytes& reference,
                              const FolderBytes& result);

// The decoded bytes of the compressed entries of `before`, by position in the index file, as
// ExpandEntry would copy them out.
using DecodedEntries = std::map<uint32_t, Bytes>;
DecodedEntries DecodeCompressedEntries(const std::string& beforeFolder);

// Empty when every index record of `result` is either as in `before` or as in `reference`, and
// every byte a record references is either as before the run (for an expanded entry: as the
// expansion copied it) or as the reference run left it. Otherwise the first offending byte.
std::string FindLostBytes(const FolderBytes& before, const FolderBytes& reference,
                          const DecodedEntries& decoded, const FolderBytes& result);

#endif  // LINKPATCH_TESTS_FOLDER_CHECK_H_
