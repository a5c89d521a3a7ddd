/*
 * Writes a data folder and a patch executable to disk as their parts arrive, keeping between calls
 * just the index entries, archive lengths and patch records. Each StreamedFolder Add call reserves
 * an aligned range in one archive, writes its bytes or skips them, and remembers an index entry;
 * Finish then settles the archive lengths and writes the index from what was remembered.
 * StreamedPatch copies the stub, appends payloads at a running length, and its Finish puts table
 * and trailer after them. Finish closes the streams, so it has to be the last call on either.
 */
#include "tests/streamed_folder.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "archive/chunked_writer.h"
#include "archive/folder_files.h"

namespace {

// Integer division rounds up: 0 stays 0, 1 to 16 give 16, and 17 gives 32.
uint64_t Align16(uint64_t value) {
  return (value + 15) / 16 * 16;
}

void Check(const std::ostream& out, const std::string& path) {
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

StreamedFolder::StreamedFolder(const std::string& folder) : folder_(folder) {
  // An ofstream creates files but no directories, so `folder` must exist already; otherwise the
  // first Check throws.
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    archives_[a].open(ArchivePath(folder, a), std::ios::binary | std::ios::trunc);
    Check(archives_[a], ArchivePath(folder, a));
  }
}

// Reserves `length` bytes on the next 16-byte boundary; the stream stands at their start. Fill
// is left to the seek, which reads back as zeros.
uint64_t StreamedFolder::Place(uint32_t archive, uint64_t length) {
  // The length carries no padding after the last entry: at length 20 the next entry starts at 32,
  // leaving 12 bytes of fill.
  uint64_t offset = Align16(lengths_[archive]);
  archives_[archive].seekp(static_cast<std::streamoff>(offset));
  lengths_[archive] = offset + length;
  return offset;
}

uint32_t StreamedFolder::AddEntry(uint32_t archive, const uint8_t* stored, uint32_t storedLength,
                                  uint64_t size, bool compressed) {
  IndexEntry entry;
  // Place has to come before the write, since it also moves the stream to the entry's start.
  entry.offset = Place(archive, storedLength);
  entry.size = size;
  entry.storedSize = storedLength;
  entry.compressed = compressed ? 1 : 0;
  archives_[archive].write(reinterpret_cast<const char*>(stored), storedLength);
  Check(archives_[archive], ArchivePath(folder_, archive));
  entries_[archive].push_back(entry);
  return static_cast<uint32_t>(entries_[archive].size() - 1);
}

uint32_t StreamedFolder::AddPlain(uint32_t archive, const Bytes& bytes) {
  return AddEntry(archive, bytes.data(), static_cast<uint32_t>(bytes.size()), bytes.size(), false);
}

uint32_t StreamedFolder::AddChunked(uint32_t archive, const Bytes& content,
                                    const ChunkedOptions& options) {
  Bytes stored = MakeChunkedEntry(content.data(), static_cast<uint32_t>(content.size()), options);
  return AddEntry(archive, stored.data(), static_cast<uint32_t>(stored.size()), content.size(),
                  true);
}

uint32_t StreamedFolder::AddZeros(uint32_t archive, uint32_t length) {
  IndexEntry entry;
  // Nothing is written here. The gap becomes part of the file through a later entry's write or
  // through the resize in Finish.
  entry.offset = Place(archive, length);
  entry.size = length;
  entry.storedSize = length;
  entries_[archive].push_back(entry);
  return static_cast<uint32_t>(entries_[archive].size() - 1);
}

uint32_t StreamedFolder::EntryCount(uint32_t archive) const {
  return static_cast<uint32_t>(entries_[archive].size());
}

uint32_t StreamedFolder::SectionBase(uint32_t archive) const {
  uint32_t base = 0;
  // The sum covers entries added so far, so the base moves if an earlier archive gains entries
  // afterwards.
  for (uint32_t a = 0; a < archive; ++a) base += EntryCount(a);
  return base;
}

void StreamedFolder::Finish() {
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    // Closing flushes the buffer, and a failed flush shows in the stream state; the resize must
    // follow it to have the last word on the length.
    archives_[a].close();
    Check(archives_[a], ArchivePath(folder_, a));
    // A trailing hole is not written by the stream; the length makes it part of the file.
    std::filesystem::resize_file(ArchivePath(folder_, a), lengths_[a]);
  }
  std::string indexPath = DataFolderIndexPath(folder_);
  std::ofstream index(indexPath, std::ios::binary | std::ios::trunc);
  for (const std::vector<IndexEntry>& section : entries_) {
    for (const IndexEntry& entry : section) {
      uint8_t record[kIndexEntryBytes];
      SerializeIndexEntry(entry, record);
      index.write(reinterpret_cast<const char*>(record), kIndexEntryBytes);
    }
  }
  index.close();
  Check(index, indexPath);
}

StreamedPatch::StreamedPatch(const std::string& stubPath, const std::string& outPath)
    : path_(outPath) {
  std::ifstream stub(stubPath, std::ios::binary);
  out_.open(outPath, std::ios::binary | std::ios::trunc);
  // A missing or empty stub inserts no characters, which sets failbit on out_, so the Check below
  // covers reading as well.
  out_ << stub.rdbuf();
  Check(out_, outPath);
  length_ = static_cast<uint64_t>(out_.tellp());
}

uint32_t StreamedPatch::AddRecord(uint32_t archive, uint32_t entry, uint32_t kind,
                                  const uint8_t* payload, uint32_t length, uint32_t contentOffset) {
  PatchRecord record;
  record.contentOffset = contentOffset;
  record.archive = archive;
  record.entry = entry;
  record.kind = kind;
  record.payloadOffset = static_cast<uint32_t>(length_);
  record.payloadLength = length;
  // A zero record leaves the stream short of length_, so the position is set anew for each
  // payload.
  out_.seekp(static_cast<std::streamoff>(length_));
  if (payload) out_.write(reinterpret_cast<const char*>(payload), length);
  Check(out_, path_);
  length_ += length;
  records_.push_back(record);
  return record.payloadOffset;
}

uint32_t StreamedPatch::AddZeroRecord(uint32_t archive, uint32_t entry, uint32_t kind,
                                      uint32_t length) {
  return AddRecord(archive, entry, kind, nullptr, length);
}

void StreamedPatch::Finish(LayoutType layoutType) {
  Bytes tail = PatchTableAndTrailer(layoutType, length_, records_);
  out_.seekp(static_cast<std::streamoff>(length_));
  out_.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
  out_.close();
  Check(out_, path_);
  chmod(path_.c_str(), 0755);
}
