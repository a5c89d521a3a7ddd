#include "tests/fixtures.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "archive/archive_file.h"
#include "archive/index_entry.h"
#include "platform/endian.h"
#include "platform/utf8.h"

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string MakeTempFolder(const std::string& tag) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("linkpatch-" + tag + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void RemoveFolder(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

Bytes PatternBytes(uint32_t seed, uint32_t length) {
  Bytes bytes(length);
  uint32_t x = seed * 2654435761u + 0x9E3779B9u;
  for (uint32_t i = 0; i < length; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    bytes[i] = static_cast<uint8_t>(x);
  }
  return bytes;
}

Bytes TextBytes(uint32_t seed, uint32_t length) {
  static const char kWords[] = "bone frame pose walk turn jump idle loop key curve ";
  Bytes bytes(length);
  for (uint32_t i = 0; i < length; ++i)
    bytes[i] = static_cast<uint8_t>(kWords[(i + seed * 7 + i / 97) % (sizeof kWords - 1)]);
  return bytes;
}

Bytes MakeMotionContainer(uint32_t partCount, uint32_t seed, uint32_t otherPartSize) {
  uint32_t headerBytes = (4 + 4 * partCount + 15) / 16 * 16;
  Bytes out(headerBytes, 0);
  WriteU32LE(out.data(), partCount);
  for (uint32_t p = 0; p < partCount; ++p) {
    uint32_t size = p == 0 ? 0x3C00 : p == 1 ? 0x4800 : otherPartSize;
    WriteU32LE(out.data() + 4 + 4 * p, size);
    Bytes part = TextBytes(seed * 8 + p, size);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

FolderEntry PlainEntry(Bytes bytes) {
  FolderEntry entry;
  entry.size = bytes.size();
  entry.stored = std::move(bytes);
  return entry;
}

FolderEntry ChunkedEntry(const Bytes& content, const ChunkedOptions& options) {
  FolderEntry entry;
  entry.stored = MakeChunkedEntry(content.data(), static_cast<uint32_t>(content.size()), options);
  entry.size = content.size();
  entry.compressed = true;
  return entry;
}

DataFolder DataFolder::Generate(LayoutType layoutType, uint32_t seed) {
  DataFolder folder;
  EntryCounts counts = ExpectedEntryCounts(layoutType);
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    folder.archives[a].reserve(counts[a]);
    for (uint32_t n = 0; n < counts[a]; ++n)
      folder.archives[a].push_back(PlainEntry(PatternBytes(seed + a * 100000 + n, 8 + n % 40)));
  }
  return folder;
}

namespace {

uint64_t Align16(uint64_t value) {
  return (value + 15) / 16 * 16;
}

}  // namespace

uint64_t DataFolder::OffsetOf(uint32_t archive, uint32_t n) const {
  uint64_t offset = 0;
  for (uint32_t i = 0; i < n; ++i) offset = Align16(offset + archives[archive][i].stored.size());
  return offset;
}

Bytes DataFolder::ArchiveBytes(uint32_t archive) const {
  Bytes out;
  for (const FolderEntry& entry : archives[archive]) {
    out.resize(Align16(out.size()), 0);
    out.insert(out.end(), entry.stored.begin(), entry.stored.end());
  }
  return out;
}

Bytes DataFolder::IndexBytes() const {
  Bytes out;
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    uint64_t offset = 0;
    for (const FolderEntry& entry : archives[a]) {
      IndexEntry record;
      record.offset = entry.offsetOverride ? entry.offsetOverride : offset;
      record.size = entry.size;
      record.storedSize = entry.storedSizeOverride ? entry.storedSizeOverride : entry.stored.size();
      record.compressed = entry.compressed ? 1 : 0;
      uint8_t bytes[kIndexEntryBytes];
      SerializeIndexEntry(record, bytes);
      out.insert(out.end(), bytes, bytes + kIndexEntryBytes);
      offset = Align16(offset + entry.stored.size());
    }
  }
  return out;
}

void DataFolder::Write(const std::string& folder) const {
  for (uint32_t a = 0; a < kArchiveCount; ++a)
    WriteFileBytes(folder + "/LINKDATA" + std::to_string(a) + ".BIN", ArchiveBytes(a));
  WriteFileBytes(folder + "/LINKDATA.idx", IndexBytes());
}

bool OpenSmallArchive(const std::string& dir, const std::vector<FolderEntry>& entries,
                      CZEPHFile_BIN_TQ4* archive) {
  DataFolder folder;
  folder.archives[0] = entries;
  for (uint32_t a = 1; a < kArchiveCount; ++a)
    folder.archives[a] = {PlainEntry(PatternBytes(a, 8))};
  folder.Write(dir);
  return archive->Open(Utf8ToWide(dir + "/LINKDATA0.BIN").c_str(),
                       CFile::kModeReadWrite | CFile::kShareExclusive);
}

Bytes PatchTableAndTrailer(LayoutType layoutType, uint64_t tableOffset,
                           const std::vector<PatchRecord>& table) {
  PatchTrailer trailer;
  trailer.layoutType = layoutType;
  trailer.tableOffset = static_cast<uint32_t>(tableOffset);
  trailer.recordCount = static_cast<uint32_t>(table.size());
  Bytes out;
  for (const PatchRecord& entry : table) {
    uint8_t bytes[kRecordBytes];
    SerializePatchRecord(entry, bytes);
    out.insert(out.end(), bytes, bytes + kRecordBytes);
  }
  uint8_t bytes[kTrailerBytes];
  SerializePatchTrailer(trailer, bytes);
  out.insert(out.end(), bytes, bytes + kTrailerBytes);
  return out;
}

Bytes BuildPatchBlock(uint64_t stubLength, LayoutType layoutType,
                      const std::vector<FixtureRecord>& records) {
  Bytes block;
  std::vector<PatchRecord> table;
  for (const FixtureRecord& record : records) {
    PatchRecord entry;
    entry.archive = record.archive;
    entry.entry = record.entry;
    entry.kind = record.kind;
    entry.payloadOffset = static_cast<uint32_t>(stubLength + block.size());
    entry.payloadLength = static_cast<uint32_t>(record.payload.size());
    block.insert(block.end(), record.payload.begin(), record.payload.end());
    table.push_back(entry);
  }
  Bytes tail = PatchTableAndTrailer(layoutType, stubLength + block.size(), table);
  block.insert(block.end(), tail.begin(), tail.end());
  return block;
}

void WritePatchExecutable(const std::string& stubPath, const std::string& outPath,
                          const Bytes& block) {
  Bytes bytes = ReadFileBytes(stubPath);
  bytes.insert(bytes.end(), block.begin(), block.end());
  WriteFileBytes(outPath, bytes);
  chmod(outPath.c_str(), 0755);
}
