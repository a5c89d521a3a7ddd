// Writers that stream a data folder and a patch executable straight to disk, entry by entry, for
// folders and payloads too large to build in memory (the benchmark, the memory bounds). They
// write the same bytes DataFolder and BuildPatchBlock would: entries on 16-byte boundaries with
// zero fill, the index section after section, payloads then table then trailer.
#ifndef LINKPATCH_TESTS_STREAMED_FOLDER_H_
#define LINKPATCH_TESTS_STREAMED_FOLDER_H_

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/patch/patch_data.h"
#include "archive/index_entry.h"
#include "tests/fixtures.h"

class StreamedFolder {
 public:
  // Creates (or empties) the four archives in `folder`.
  explicit StreamedFolder(const std::string& folder);

  // Appends an entry to `archive` and returns its number. `size` is the index's size field.
  uint32_t AddEntry(uint32_t archive, const uint8_t* stored, uint32_t storedLength, uint64_t size,
                    bool compressed);
  uint32_t AddPlain(uint32_t archive, const Bytes& bytes);
  uint32_t AddChunked(uint32_t archive, const Bytes& content,
                      const ChunkedOptions& options = ChunkedOptions());
  // A plain entry of `length` zero bytes, left as a hole where the file system allows.
  uint32_t AddZeros(uint32_t archive, uint32_t length);

  const IndexEntry& Entry(uint32_t archive, uint32_t n) const { return entries_[archive][n]; }
  uint32_t EntryCount(uint32_t archive) const;
  uint64_t ArchiveLength(uint32_t archive) const { return lengths_[archive]; }
  // Position of archive's first record in the index.
  uint32_t SectionBase(uint32_t archive) const;

  // Closes the archives and writes LINKDATA.idx. Throws when a file could not be written.
  void Finish();

 private:
  uint64_t Place(uint32_t archive, uint64_t length);

  std::string folder_;
  std::ofstream archives_[kArchiveCount];
  std::vector<IndexEntry> entries_[kArchiveCount];
  uint64_t lengths_[kArchiveCount] = {};
};

// A patch executable: a copy of the stub, then payloads as they are added, then table and trailer.
class StreamedPatch {
 public:
  StreamedPatch(const std::string& stubPath, const std::string& outPath);

  // Appends `length` payload bytes for a record (`contentOffset`: where a kind 3 record's bytes go
  // in the entry); returns the payload's offset in the file.
  uint32_t AddRecord(uint32_t archive, uint32_t entry, uint32_t kind, const uint8_t* payload,
                     uint32_t length, uint32_t contentOffset = 0);
  // A record whose payload is `length` zero bytes, left as a hole where the file system allows.
  uint32_t AddZeroRecord(uint32_t archive, uint32_t entry, uint32_t kind, uint32_t length);

  // Writes table and trailer and makes the file executable. Throws when it could not be written.
  void Finish(LayoutType layoutType);

 private:
  std::string path_;
  std::ofstream out_;
  uint64_t length_ = 0;
  std::vector<PatchRecord> records_;
};

#endif  // LINKPATCH_TESTS_STREAMED_FOLDER_H_
