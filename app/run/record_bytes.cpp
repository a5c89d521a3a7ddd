/*
 * Reads or hashes the bytes a record's write replaces: target.newContent picks between the
 * target's stored range and the entry's whole content, which both functions get from
 * ReplacedContent.
 */
#include "app/run/record_bytes.h"

#include "app/patch/check_section.h"
#include "archive/archive_file.h"

std::optional<std::vector<uint8_t>> ReplacedContent(CZEPHFile_BIN_TQ4& archive, uint32_t n) {
  std::optional<std::vector<uint8_t>> content = archive.ReadEntry(n);
  // Only a compressed entry falls through to its stored bytes; a plain one that gave nothing stays
  // nothing.
  if (content || !archive.IsEntryCompressed(n)) return content;
  // Undecodable: its stored bytes stand for it.
  std::vector<uint8_t> stored(archive.GetEntryStoredSize(n));
  archive.Seek(archive.GetEntryOffset(n), CFile::kBegin);
  if (archive.Read(stored.data(), static_cast<uint32_t>(stored.size())) != stored.size())
    return std::nullopt;
  return stored;
}

std::optional<std::vector<uint8_t>> ReadReplacedBytes(CZEPHFile_BIN_TQ4& archive, uint32_t n,
                                                      const RecordTarget& target) {
  // For new content target.offset is where the copy will go, so the old bytes cannot be read
  // there.
  if (target.newContent) return ReplacedContent(archive, n);
  std::vector<uint8_t> bytes(target.size);
  archive.Seek(target.offset, CFile::kBegin);
  if (archive.Read(bytes.data(), target.size) != target.size) return std::nullopt;
  return bytes;
}

bool HashReplacedBytes(CZEPHFile_BIN_TQ4& archive, uint32_t n, const RecordTarget& target,
                       ContentHash* hash) {
  if (!target.newContent) return HashFileRange(archive, target.offset, target.size, hash);
  std::optional<std::vector<uint8_t>> content = ReplacedContent(archive, n);
  // *hash is left as it was when there is no content.
  if (!content) return false;
  *hash = HashBytes(content->data(), content->size());
  return true;
}
