// The payloads of a loaded patch, copied once out of the patch file into a store of the run's
// own, and hashed as they are copied.
//
// A run reads the patch file exactly once for its payloads: whatever writes to the patch file
// afterwards (another program, a download still going on) cannot reach an archive, and when the
// patch has a check section, each payload is compared with its hash before anything is opened, so
// only verified bytes are ever written. The store is a scratch file (OpenScratchFile): no name
// reaches it, so no other program can change it either; when none can be had, memory. The first
// 256 KiB of payloads (whole payloads, in table order) stays in memory instead, so that a
// patch of many small records reads none of them back from a file.
//
// The patch file is read in large pieces, each holding as many neighbouring payloads as fit, and
// the store is written in large pieces too: a payload costs no system call of its own.
#ifndef LINKPATCH_APP_STAGED_PAYLOADS_H_
#define LINKPATCH_APP_STAGED_PAYLOADS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "app/patch/content_hash.h"
#include "app/patch/patch_data.h"

class CFile;
class FileHandle;
class FileSystem;

enum class StageStatus {
  kStaged,
  kEndsEarly,  // the patch file ends before a payload does
  kMismatch,   // a payload differs from its hash
};

class StagedPayloads {
 public:
  StagedPayloads();
  ~StagedPayloads();

  // Copies every record's payload out of `exe`, in table order, reading at most a mebibyte at once.
  // With `expected` (one hash per record), each payload's hash must equal its own. Read and store
  // errors throw CFileException.
  StageStatus Stage(CFile& exe, const std::vector<PatchRecord>& records,
                    const std::vector<ContentHash>* expected);

  // Each record's payload hash, in table order, once staged.
  const std::vector<ContentHash>& Hashes() const { return hashes_; }

  // Record `record`'s payload, `length` bytes of it, written to `to` from its current position.
  void CopyTo(size_t record, uint64_t length, CFile& to, std::vector<uint8_t>* buffer);
  // Record `record`'s payload, `length` bytes of it, in memory.
  std::vector<uint8_t> Read(size_t record, uint32_t length);

 private:
  // Keeps `count` bytes of the payload being staged, in memory (`inMemory`) or in the store.
  void Keep(const uint8_t* bytes, uint32_t count, bool inMemory);
  // Writes the store's waiting bytes.
  void Drain();

  std::unique_ptr<FileSystem> memory_;  // when no scratch file could be had
  std::unique_ptr<FileHandle> store_;
  std::vector<uint8_t> kept_;     // the payloads kept in memory
  std::vector<uint8_t> waiting_;  // bytes for the store, not yet written
  uint64_t storeEnd_ = 0;         // the bytes written to the store
  // Per record: where its payload lies, in kept_ or (at or past kInStore) in the store.
  std::vector<uint64_t> storedAt_;
  std::vector<ContentHash> hashes_;
};

#endif  // LINKPATCH_APP_STAGED_PAYLOADS_H_
