// The whole run: the input is a patch file, applied with ApplyPatchesFrom to a data folder with
// the real entry counts, some of its entries compressed or motion containers (one of them cut
// short). Afterwards every
// changed byte must lie inside an entry a record targeted (an uncompressed one, for its payload),
// or in the copy of a compressed entry a motion record expanded: appended at the archive's end
// on a 2048 boundary, the decoded bytes with at most the motion block changed, zeros between.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "app/patch_data.h"
#include "app/patch_run.h"
#include "archive/index_entry.h"
#include "archive/motion_locator.h"
#include "fuzz/fuzz_support.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/utf8.h"

namespace {

using EntryKey = std::pair<uint32_t, uint32_t>;  // archive, entry number

struct Folder {
  DataFolder data;
  Bytes archives[kArchiveCount];
  Bytes index;
  std::map<EntryKey, Bytes> decoded;  // the content of each compressed entry
};

const Folder& Pristine() {
  static const Folder folder = [] {
    Folder f;
    f.data = DataFolder::Generate(1);
    ChunkedOptions firstRaw;
    firstRaw.rawChunks = {0};
    auto compress = [&](uint32_t a, uint32_t n, const Bytes& content, const ChunkedOptions& o) {
      f.data.archives[a][n] = ChunkedEntry(content, o);
      f.decoded[{a, n}] = content;
    };
    compress(0, 1, MakeMotionContainer(3, 1), ChunkedOptions());
    f.data.archives[0][2] = PlainEntry(MakeMotionContainer(4, 2));
    compress(1, 3, MakeMotionContainer(4, 3), firstRaw);
    compress(2, 4, PatternBytes(4, 3000), ChunkedOptions());
    compress(3, 5, MakeMotionContainer(3, 5, 0x10), ChunkedOptions());
    Bytes cut = MakeMotionContainer(4, 6);
    cut.resize(0x8000);  // the header promises a block that runs past the entry
    f.data.archives[2][6] = PlainEntry(cut);
    for (uint32_t a = 0; a < kArchiveCount; ++a) f.archives[a] = f.data.ArchiveBytes(a);
    f.index = f.data.IndexBytes();
    f.data.Write(ScratchFolder());
    return f;
  }();
  return folder;
}

const char* ArchiveName(uint32_t a) {
  static const char* const kNames[] = {"LINKDATA0.BIN", "LINKDATA1.BIN", "LINKDATA2.BIN",
                                       "LINKDATA3.BIN"};
  return kNames[a];
}

IndexEntry RecordOf(const Bytes& index, uint64_t position) {
  return ParseIndexEntry(index.data() + position * kIndexEntryBytes);
}

// The index position of entry n of archive a in the pristine folder.
uint64_t IndexPosition(uint32_t a, uint32_t n) {
  uint64_t position = n;
  for (uint32_t i = 0; i < a; ++i) position += Pristine().data.archives[i].size();
  return position;
}

struct Allowed {
  std::vector<std::pair<uint64_t, uint64_t>> inPlace[kArchiveCount];  // [start, end)
  std::map<EntryKey, bool> mayExpand;
  std::map<EntryKey, bool> wholeCopy;  // a whole-entry record may overwrite the expanded copy
};

// What the records of the patch file at `path` may change, decided from the pristine folder.
Allowed AllowedChanges(const std::string& path) {
  Allowed allowed;
  CFile exe;
  PatchTrailer trailer;
  std::vector<PatchRecord> records;
  if (!exe.Open(Utf8ToWide(path).c_str(), CFile::kModeRead | CFile::kShareDenyNone) ||
      ReadPatchBlock(exe, &trailer, &records) != PatchBlockStatus::kOk)
    return allowed;
  for (const PatchRecord& record : records) {
    if (record.payloadLength == 0) continue;
    uint32_t a = record.archive;
    uint32_t n = ConvertEntryNumber(trailer.layoutType, a, record.entry);
    if (n >= Pristine().data.archives[a].size()) continue;
    IndexEntry entry = RecordOf(Pristine().index, IndexPosition(a, n));
    if (entry.compressed != 0 && record.kind == kKindMotion) allowed.mayExpand[{a, n}] = true;
    if (entry.compressed != 0 && record.kind == kKindWholeEntry) allowed.wholeCopy[{a, n}] = true;
    if (entry.compressed == 0)
      allowed.inPlace[a].push_back({entry.offset, entry.offset + entry.storedSize});
  }
  return allowed;
}

bool InsideAny(const std::vector<std::pair<uint64_t, uint64_t>>& extents, uint64_t at) {
  for (const auto& extent : extents) {
    if (at >= extent.first && at < extent.second) return true;
  }
  return false;
}

// Checks the expanded copy of entry (a, n) whose record is now `entry`; marks its bytes covered.
void CheckCopy(uint32_t a, uint32_t n, const IndexEntry& entry, const Bytes& archive, bool whole,
               std::vector<bool>* covered) {
  const Bytes& content = Pristine().decoded.at({a, n});
  uint64_t oldEnd = Pristine().archives[a].size();
  FUZZ_CHECK(entry.compressed == 0 && entry.size == content.size());
  FUZZ_CHECK(entry.storedSize == content.size());
  FUZZ_CHECK(entry.offset % 2048 == 0 && entry.offset >= oldEnd);
  FUZZ_CHECK(entry.offset + entry.storedSize <= archive.size());
  uint32_t blockStart = 0;
  bool motion = FindMotionBlock(content.data(), static_cast<uint32_t>(content.size()), &blockStart);
  for (uint64_t j = 0; j < content.size(); ++j) {
    bool inBlock = motion && j >= blockStart && j < blockStart + kMotionBlockSize;
    FUZZ_CHECK(whole || inBlock || archive[entry.offset + j] == content[j]);
    FUZZ_CHECK(!(*covered)[entry.offset + j - oldEnd]);
    (*covered)[entry.offset + j - oldEnd] = true;
  }
}

void CheckArchive(uint32_t a, const Bytes& archive, const Bytes& index, const Allowed& allowed) {
  const Bytes& before = Pristine().archives[a];
  FUZZ_CHECK(archive.size() >= before.size());
  if (archive.size() > before.size()) FUZZ_CHECK(archive.size() % 2048 == 0);
  auto changed = archive.begin();
  auto oldEnd = archive.begin() + static_cast<std::ptrdiff_t>(before.size());
  while ((changed =
              std::mismatch(changed, oldEnd, before.begin() + (changed - archive.begin())).first) !=
         oldEnd) {
    FUZZ_CHECK(InsideAny(allowed.inPlace[a], static_cast<uint64_t>(changed - archive.begin())));
    ++changed;
  }

  std::vector<bool> covered(archive.size() - before.size(), false);
  uint64_t base = IndexPosition(a, 0);
  for (uint32_t n = 0; n < Pristine().data.archives[a].size(); ++n) {
    size_t at = (base + n) * kIndexEntryBytes;
    if (std::equal(index.begin() + at, index.begin() + at + kIndexEntryBytes,
                   Pristine().index.begin() + at))
      continue;
    FUZZ_CHECK(allowed.mayExpand.count({a, n}) == 1);
    CheckCopy(a, n, RecordOf(index, base + n), archive, allowed.wholeCopy.count({a, n}) == 1,
              &covered);
  }
  for (uint64_t i = 0; i < covered.size(); ++i)
    FUZZ_CHECK(covered[i] || archive[before.size() + i] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Pristine();
  if (chdir(ScratchFolder().c_str()) != 0) abort();
  // The run's console lines are not what is checked.
  if (!freopen("/dev/null", "w", stdout)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string patch = WriteScratchFile("patch.exe", data, size);
  int status =
      ApplyPatchesFrom(RunSetup(RealFileSystem(), StandardConsole()), Utf8ToWide(patch).c_str());
  FUZZ_CHECK(status == kRunCompleted);

  Allowed allowed = AllowedChanges(patch);
  Bytes index = ReadFileBytes(ScratchFolder() + "/LINKDATA.idx");
  FUZZ_CHECK(index.size() == Pristine().index.size());
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    std::string path = ScratchFolder() + "/" + ArchiveName(a);
    Bytes archive = ReadFileBytes(path);
    CheckArchive(a, archive, index, allowed);
    if (archive != Pristine().archives[a]) WriteFileBytes(path, Pristine().archives[a]);
  }
  if (index != Pristine().index)
    WriteFileBytes(ScratchFolder() + "/LINKDATA.idx", Pristine().index);
  return 0;
}
