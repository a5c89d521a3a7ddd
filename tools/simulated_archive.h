// An archive opened read-only whose writes and expansions go to memory: the state the folder
// would be in after the records seen so far, without changing a byte of it.
//
// Reads see the file with every simulated write laid over it, and the copies of expanded
// entries beyond its end; an expanded entry's record points at its copy, as after ExpandEntry.
// The patcher's own decision code runs on it unchanged (ExpansionMode::kDryRun), so a record
// that follows another on the same entry is judged on what the first one would have done.
#ifndef LINKPATCH_TOOLS_SIMULATED_ARCHIVE_H_
#define LINKPATCH_TOOLS_SIMULATED_ARCHIVE_H_

#include <cstdint>
#include <vector>

#include "archive/archive_file.h"

class SimulatedArchive : public CZEPHFile_BIN_TQ4 {
 public:
  uint64_t Seek(int64_t offset, SeekPosition from) override;
  uint32_t Read(void* buffer, uint32_t count) override;
  void Write(const void* buffer, uint32_t count) override;
  uint64_t GetLength() override;
  void Flush() override {}

  // What ExpandEntry(n) would leave: the decoded copy where GetExpansionOffset puts it, and
  // entry n's record pointing at it. False when it would fail (the record is then refused).
  bool SimulateExpansion(uint32_t n);

 private:
  struct Piece {
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };
  std::vector<Piece> pieces_;  // later pieces lie over earlier ones
  uint64_t position_ = 0;
};

#endif  // LINKPATCH_TOOLS_SIMULATED_ARCHIVE_H_
