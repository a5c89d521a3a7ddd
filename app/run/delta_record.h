// What a record's write puts in place: its payload as the run staged it, or, for a delta record
// (kind 4), the new content its operations make of the entry's old content.
//
// A delta is taken on the road of new content as early as it can be: it is decided as new content
// of its declared size (ResolveRecordTarget), then its payload and the entry's old content (decoded
// when it is compressed) are read and every operation checked before anything is written, and its
// write appends the bytes it makes exactly where new content's payload would go. Everything after
// that, the journal, receipts, their removal, sees new content. Memory holds the entry's old
// content and the delta, never the declared size: the new bytes are made a piece at a time, as
// they are written.
#ifndef LINKPATCH_APP_RUN_DELTA_RECORD_H_
#define LINKPATCH_APP_RUN_DELTA_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/patch/patch_data.h"
#include "app/run/record_target.h"

class CFile;
class CZEPHFile_BIN_TQ4;
class StagedPayloads;

class RecordPayload {
 public:
  RecordPayload(StagedPayloads& payloads, size_t index, const PatchRecord& record)
      : payloads_(payloads), index_(index), record_(record) {}

  // The record's target in converted entry `n` (ResolveRecordTarget); for a delta whose target is
  // kWrite, also its payload and the entry's old content read and the delta checked: a delta that
  // does not fit them is kInvalidDelta, an old content that cannot be decoded kCantExpandEntry,
  // and such a target has no bytes. I/O errors throw.
  RecordTarget Resolve(CZEPHFile_BIN_TQ4& archive, uint32_t n);

  // Writes the `size` bytes of the record's content to `to` at its position: the staged payload,
  // or the bytes the delta makes (Resolve must have found it kWrite).
  void WriteTo(CFile& to, uint32_t size, std::vector<uint8_t>* buffer);

 private:
  StagedPayloads& payloads_;
  size_t index_;
  PatchRecord record_;
  std::vector<uint8_t> old_, delta_;  // a delta's, once Resolve found it sound
};

#endif  // LINKPATCH_APP_RUN_DELTA_RECORD_H_
