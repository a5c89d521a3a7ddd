/*
 * Supplies the bytes a record puts in the archive, either copied from the staged payloads or built
 * from a delta and the entry's old content. Resolve must come first: it loads and checks both
 * inputs of a delta, and WriteTo replays them from memory.
 */
#include "app/run/delta_record.h"

#include <algorithm>

#include "app/patch/delta_format.h"
#include "app/patch/staged_payloads.h"
#include "archive/archive_file.h"

namespace {

// The pieces the new bytes are gathered in before each write.
constexpr size_t kPiece = 1u << 20;

}  // namespace

RecordTarget RecordPayload::Resolve(CZEPHFile_BIN_TQ4& archive, uint32_t n) {
  RecordTarget target = ResolveRecordTarget(archive, record_, n);
  if (record_.kind != kKindDelta || target.outcome != RecordOutcome::kWrite) return target;
  auto refuse = [&](RecordOutcome outcome) {
    target.outcome = outcome;
    target.offset = target.size = 0;
    target.newContent = false;
    old_.clear();
    delta_.clear();
    return target;
  };
  std::optional<std::vector<uint8_t>> old = archive.ReadEntry(n);
  if (!old) return refuse(RecordOutcome::kCantExpandEntry);
  old_ = std::move(*old);
  delta_ = payloads_.Read(index_, record_.payloadLength);
  // This walk has no callback, so it only checks the operations, against the old size and the
  // declared new size, before a byte is written.
  if (WalkDelta(delta_.data(), delta_.size(), old_.size(), target.size) != DeltaCheck::kSound)
    return refuse(RecordOutcome::kInvalidDelta);
  return target;
}

void RecordPayload::WriteTo(CFile& to, uint32_t size, std::vector<uint8_t>* buffer) {
  if (record_.kind != kKindDelta) {
    payloads_.CopyTo(index_, size, to, buffer);
    return;
  }
  buffer->clear();
  buffer->reserve(kPiece);
  auto put = [&](const uint8_t* bytes, size_t count) {
    while (count > 0) {
      // The buffer is below kPiece here, so piece is at least 1. With 1,048,570 bytes held, 10
      // more are split: 6 fill and flush it, 4 stay.
      size_t piece = std::min(count, kPiece - buffer->size());
      buffer->insert(buffer->end(), bytes, bytes + piece);
      bytes += piece;
      count -= piece;
      if (buffer->size() == kPiece) {
        to.Write(buffer->data(), static_cast<uint32_t>(buffer->size()));
        buffer->clear();
      }
    }
  };
  // op.from indexes the old content for a copy and the delta itself otherwise.
  WalkDelta(delta_.data(), delta_.size(), old_.size(), size, [&](const DeltaOperation& op) {
    put((op.copy ? old_.data() : delta_.data()) + op.from, op.length);
  });
  if (!buffer->empty()) to.Write(buffer->data(), static_cast<uint32_t>(buffer->size()));
  buffer->clear();
}
