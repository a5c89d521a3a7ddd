#include "app/patch/patch_data.h"

#include <cstring>

#include "platform/endian.h"
#include "platform/file.h"

PatchBlockStatus ReadPatchBlock(CFile& exe, PatchTrailer* trailer,
                                std::vector<PatchRecord>* records) {
  uint64_t length = exe.GetLength();
  if (length < kTrailerBytes) return PatchBlockStatus::kNoSignature;

  uint8_t bytes[kTrailerBytes];
  exe.Seek(-8, CFile::kEnd);
  if (exe.Read(bytes + 16, 8) != 8 || memcmp(bytes + 16, kPatchSignature, 8) != 0)
    return PatchBlockStatus::kNoSignature;
  exe.Seek(-static_cast<int64_t>(kTrailerBytes), CFile::kEnd);
  if (exe.Read(bytes, 16) != 16) return PatchBlockStatus::kInvalidBlock;
  *trailer = ParsePatchTrailer(bytes);
  if (trailer->version != kPatchVersion) return PatchBlockStatus::kBadVersion;

  uint64_t tableBytes = uint64_t{trailer->recordCount} * kRecordBytes;
  if (trailer->tableOffset + tableBytes > length) return PatchBlockStatus::kInvalidBlock;

  records->clear();
  records->reserve(trailer->recordCount);
  exe.Seek(trailer->tableOffset, CFile::kBegin);
  constexpr uint32_t kBatch = 2048;
  std::vector<uint8_t> table(uint64_t{kBatch} * kRecordBytes);
  for (uint32_t done = 0; done < trailer->recordCount;) {
    uint32_t batch = trailer->recordCount - done < kBatch ? trailer->recordCount - done : kBatch;
    if (exe.Read(table.data(), batch * kRecordBytes) != batch * kRecordBytes)
      return PatchBlockStatus::kInvalidBlock;
    for (uint32_t i = 0; i < batch; ++i) {
      PatchRecord parsed = ParsePatchRecord(table.data() + i * kRecordBytes);
      if (parsed.payloadLength != 0) {
        if (parsed.archive >= kArchiveCount) return PatchBlockStatus::kInvalidBlock;
        if (uint64_t{parsed.payloadOffset} + parsed.payloadLength > length)
          return PatchBlockStatus::kInvalidBlock;
      }
      records->push_back(parsed);
    }
    done += batch;
  }
  return PatchBlockStatus::kOk;
}

void SerializePatchTrailer(const PatchTrailer& trailer, uint8_t out[kTrailerBytes]) {
  WriteU32LE(out, trailer.version);
  WriteU32LE(out + 4, trailer.layoutType);
  WriteU32LE(out + 8, trailer.tableOffset);
  WriteU32LE(out + 12, trailer.recordCount);
  memcpy(out + 16, kPatchSignature, 8);
}

PatchTrailer ParsePatchTrailer(const uint8_t in[kTrailerBytes]) {
  PatchTrailer trailer;
  trailer.version = ReadU32LE(in);
  trailer.layoutType = ReadU32LE(in + 4);
  trailer.tableOffset = ReadU32LE(in + 8);
  trailer.recordCount = ReadU32LE(in + 12);
  return trailer;
}

void SerializePatchRecord(const PatchRecord& record, uint8_t out[kRecordBytes]) {
  memset(out, 0, kRecordBytes);
  WriteU32LE(out, record.archive);
  WriteU32LE(out + 4, record.entry);
  WriteU32LE(out + 8, record.kind);
  WriteU32LE(out + 12, record.payloadOffset);
  WriteU32LE(out + 16, record.payloadLength);
  WriteU32LE(out + 20, record.contentOffset);
}

PatchRecord ParsePatchRecord(const uint8_t in[kRecordBytes]) {
  PatchRecord record;
  record.archive = ReadU32LE(in);
  record.entry = ReadU32LE(in + 4);
  record.kind = ReadU32LE(in + 8);
  record.payloadOffset = ReadU32LE(in + 12);
  record.payloadLength = ReadU32LE(in + 16);
  record.contentOffset = ReadU32LE(in + 20);
  return record;
}

std::string RecordKindName(uint32_t kind) {
  if (kind == kKindWholeEntry) return "entry";
  if (kind == kKindMotion) return "motion";
  if (kind == kKindNewContent) return "content";
  if (kind == kKindBytes) return "bytes";
  if (kind == kKindDelta) return "delta";
  return "kind " + std::to_string(kind);
}
