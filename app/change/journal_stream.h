// The journal's bytes as they are written and read back: through a fixed buffer, hashed for the
// complete record and CRC'd record by record (the layout is in journal.h). Receipts, which are
// kept journals, are read and written with them too.
#ifndef LINKPATCH_APP_JOURNAL_STREAM_H_
#define LINKPATCH_APP_JOURNAL_STREAM_H_

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/change/journal_records.h"
#include "app/patch/content_hash.h"
#include "platform/endian.h"
#include "platform/file.h"

// The journal's bytes on their way out: gathered into pieces, hashed for the complete record,
// and CRC'd record by record.
class JournalOutput {
 public:
  explicit JournalOutput(CFile& file) : file_(file) { buffer_.reserve(kJournalChunkBytes); }

  void Put(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    crc_ = crc32(crc_, bytes, static_cast<uInt>(size));
    if (hashing_) hasher_.Update(bytes, size);
    while (size > 0) {
      size_t room = std::min<size_t>(size, kJournalChunkBytes - buffer_.size());
      buffer_.insert(buffer_.end(), bytes, bytes + room);
      bytes += room;
      size -= room;
      if (buffer_.size() == kJournalChunkBytes) Drain();
    }
  }
  void PutU32(uint32_t value) {
    uint8_t field[4];
    WriteU32LE(field, value);
    Put(field, 4);
  }
  void PutU64(uint64_t value) {
    uint8_t field[8];
    WriteU64LE(field, value);
    Put(field, 8);
  }

  void BeginRecord(uint32_t kind, uint64_t bodyLength) {
    crc_ = crc32(0, nullptr, 0);
    PutU32(kind);
    PutU64(bodyLength);
  }
  void EndRecord() { PutU32(static_cast<uint32_t>(crc_)); }

  // The hash of every byte put so far; nothing put later is hashed.
  ContentHash FinishHash() {
    hashing_ = false;
    return hasher_.Finish();
  }

  void Drain() {
    if (!buffer_.empty()) file_.Write(buffer_.data(), static_cast<uint32_t>(buffer_.size()));
    buffer_.clear();
  }

 private:
  CFile& file_;
  std::vector<uint8_t> buffer_;
  uLong crc_ = 0;
  bool hashing_ = true;
  CContentHasher hasher_;
};

// The journal's bytes on their way in, through a fixed buffer, hashed and CRC'd as they pass.
class JournalInput {
 public:
  JournalInput(CFile& file, uint64_t length) : file_(file), length_(length), left_(length) {
    buffer_.resize(kJournalChunkBytes);
  }

  uint64_t Left() const { return left_ + (end_ - at_); }
  // How many bytes were read so far: the position in the file of the next one.
  uint64_t Position() const { return length_ - Left(); }

  // False when the journal ends first.
  bool Get(void* data, size_t size) {
    if (size > Left()) return false;
    uint8_t* out = static_cast<uint8_t*>(data);
    while (size > 0) {
      if (at_ == end_) Fill();
      size_t piece = std::min(size, end_ - at_);
      memcpy(out, buffer_.data() + at_, piece);
      crc_ = crc32(crc_, out, static_cast<uInt>(piece));
      if (hashing_) hasher_.Update(out, piece);
      at_ += piece;
      out += piece;
      size -= piece;
    }
    return true;
  }
  bool GetU32(uint32_t* value) {
    uint8_t field[4];
    if (!Get(field, 4)) return false;
    *value = ReadU32LE(field);
    return true;
  }
  bool GetU64(uint64_t* value) {
    uint8_t field[8];
    if (!Get(field, 8)) return false;
    *value = ReadU64LE(field);
    return true;
  }

  void BeginRecord() { crc_ = crc32(0, nullptr, 0); }
  // Reads the record's CRC; true when it matches what was read since BeginRecord.
  bool EndRecord() {
    uint32_t expected = static_cast<uint32_t>(crc_);
    uint32_t stored;
    return GetU32(&stored) && stored == expected;
  }
  ContentHash FinishHash() {
    hashing_ = false;
    return hasher_.Finish();
  }

 private:
  void Fill() {
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kJournalChunkBytes, left_));
    if (file_.Read(buffer_.data(), want) != want)
      throw CFileException(file_.GetFileName(), CFileException::kRead, L"the file ends early");
    at_ = 0;
    end_ = want;
    left_ -= want;
  }

  CFile& file_;
  uint64_t length_;
  uint64_t left_;  // not yet in the buffer
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, end_ = 0;
  uLong crc_ = 0;
  bool hashing_ = true;
  CContentHasher hasher_;
};

// One write record as a reading found it: its fields, and where its saved bytes lie in the file.
struct ScannedWrite {
  uint32_t file = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
  ContentHash after{};
  uint64_t savedAt = 0;      // position in the journal of the first saved byte
  uint64_t savedLength = 0;  // JournalSavedBytes of the write
};

// What a whole reading of a journal found.
struct ScannedJournal {
  enum State { kComplete, kTorn, kOtherVersion } state = kTorn;
  JournalAbout about;
  std::vector<JournalFile> files;
  std::vector<bool> saves;  // per file: a write saved bytes of it
  std::wstring problem;     // kComplete: why it cannot be applied, if it cannot
  bool keepWrites = false;
  std::vector<ScannedWrite> writes;  // with keepWrites: every write record, in order
};

// Reads the whole journal from its start and tells whether it is complete; with `keepWrites`,
// keeps every write record's fields (memory then follows the number of writes). Read errors
// throw.
ScannedJournal ScanJournal(CFile& journal, bool keepWrites = false);

#endif  // LINKPATCH_APP_JOURNAL_STREAM_H_
