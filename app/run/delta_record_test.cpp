// Delta records in the run, in process over an in-memory folder of the real entry counts: a sound
// delta gives the entry the new content it makes (of a compressed entry's decoded content too),
// placed as new content is; a delta that does not fit the entry, or its own payload, or whose size
// the archive has no room for, is refused before anything is written.
#include "app/run/delta_record.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "app/patch/delta_format.h"
#include "app/run/patch_run.h"
#include "archive/archive_file.h"
#include "platform/console.h"
#include "platform/memory_file_system.h"
#include "platform/utf8.h"
#include "tests/fixtures.h"

namespace {

const wchar_t kFolder[] = L"data";
const wchar_t kPatch[] = L"patch.exe";
constexpr uint32_t kStubBytes = 4096;

std::wstring ArchivePath(uint32_t a) {
  return std::wstring(kFolder) + L"/" + ArchiveFileName(a);
}

// LINKDATA2 entry 5 compressed text, entry 6 plain, entry 7 compressed and damaged in its last
// chunk.
DataFolder Folder() {
  DataFolder folder = DataFolder::Generate(1);
  folder.archives[2][5] = ChunkedEntry(TextBytes(5, 12000));
  folder.archives[2][6] = PlainEntry(PatternBytes(6, 3000));
  ChunkedOptions small;
  small.chunkSize = 1024;
  folder.archives[2][7] = ChunkedEntry(TextBytes(7, 3000), small);
  folder.archives[2][7].stored[folder.archives[2][7].stored.size() - 3] ^= 0xFF;
  return folder;
}

struct DeltaRun {
  int status = 0;
  std::string text;
  MemoryFileSystem files;
};

DeltaRun RunRecords(const DataFolder& folder, const std::vector<FixtureRecord>& records) {
  DeltaRun run;
  for (uint32_t a = 0; a < kArchiveCount; ++a)
    run.files.SetFile(ArchivePath(a), folder.ArchiveBytes(a));
  run.files.SetFile(std::wstring(kFolder) + L"/" + kIndexFileName, folder.IndexBytes());
  Bytes patch(kStubBytes, 'S');
  Bytes block = BuildPatchBlock(kStubBytes, 1, records);
  patch.insert(patch.end(), block.begin(), block.end());
  run.files.SetFile(kPatch, patch);
  CapturedConsole console;
  RunSetup setup(run.files, console);
  setup.folder = kFolder;
  run.status = ApplyPatchesFrom(setup, kPatch);
  run.text = WideToUtf8(console.Text());
  return run;
}

std::optional<Bytes> Content(MemoryFileSystem& files, uint32_t a, uint32_t n,
                             bool* compressed = nullptr, uint32_t* offset = nullptr) {
  CZEPHFile_BIN_TQ4 archive;
  if (!archive.Open(files, ArchivePath(a).c_str(), CFile::kModeRead | CFile::kShareDenyNone))
    return std::nullopt;
  if (compressed) *compressed = archive.IsEntryCompressed(n);
  if (offset) *offset = archive.GetEntryOffset(n);
  return archive.ReadEntry(n);
}

// The pieces [from, to) of `bytes`, end to end.
Bytes Pieces(const Bytes& bytes, std::initializer_list<std::pair<size_t, size_t>> pieces) {
  Bytes out;
  for (const auto& [from, to] : pieces)
    for (size_t i = from; i < to; ++i) out.push_back(bytes[i]);
  return out;
}

// The old content with 200 bytes inserted at 5000 and 1000 taken out at 8000, as a delta.
struct Edit {
  Bytes delta, after;
};
Edit InsertAndDelete(const Bytes& before) {
  DeltaWriter writer;
  Bytes inserted = PatternBytes(99, 200);
  writer.Copy(0, 5000);
  writer.Add(inserted.data(), 200);
  writer.Copy(5000, 3000);
  writer.Copy(9000, static_cast<uint32_t>(before.size() - 9000));
  Bytes both = before;
  both.insert(both.end(), inserted.begin(), inserted.end());
  size_t at = before.size();
  return {writer.Finish(),
          Pieces(both, {{0, 5000}, {at, at + 200}, {5000, 8000}, {9000, before.size()}})};
}

TEST(DeltaRecordTest, ASoundDeltaGivesTheEntryTheContentItMakesPlacedAsNewContent) {
  DataFolder folder = Folder();
  for (uint32_t n : {5u, 6u}) {
    SCOPED_TRACE(n);
    Bytes before = n == 5 ? TextBytes(5, 12000) : PatternBytes(6, 3000);
    Edit edit = n == 5 ? InsertAndDelete(before) : Edit{};
    if (n == 6) {
      DeltaWriter writer;
      writer.Copy(1000, 2000);
      writer.Copy(0, 1000);
      writer.Copy(0, 3000);
      edit.delta = writer.Finish();
      edit.after = Pieces(before, {{1000, 3000}, {0, 1000}, {0, 3000}});
    }
    FixtureRecord record{2, n, kKindDelta, edit.delta, static_cast<uint32_t>(edit.after.size())};
    DeltaRun run = RunRecords(folder, {record});
    EXPECT_EQ(run.text, "Processing patch LINKDATA2-" + std::to_string(n) + ": Done\nSuccess!\n");
    EXPECT_EQ(run.status, kRunSucceeded);
    bool compressed = true;
    uint32_t offset = 0;
    EXPECT_EQ(Content(run.files, 2, n, &compressed, &offset), edit.after);
    EXPECT_FALSE(compressed);
    EXPECT_EQ(offset % 2048, 0u);
    EXPECT_GE(offset, folder.ArchiveBytes(2).size());
  }
}

TEST(DeltaRecordTest, AnUnfitDeltaIsRefusedBeforeAnythingIsWritten) {
  DataFolder folder = Folder();
  Bytes before = TextBytes(5, 12000);
  Edit edit = InsertAndDelete(before);
  auto size = static_cast<uint32_t>(edit.after.size());
  Bytes pastOld = edit.delta;
  pastOld[pastOld.size() - 2] += 2;  // the last copy's length: now past the old content's end
  Bytes cut(edit.delta.begin(), edit.delta.end() - 1);
  struct Case {
    const char* what;
    FixtureRecord record;
    const char* line;
  } cases[] = {
      {"a copy past the old end",
       {2, 5, kKindDelta, pastOld, size},
       "\tDelta data does not fit the entry"},
      {"a size other than the operations'",
       {2, 5, kKindDelta, edit.delta, size - 1},
       "\tDelta data does not fit the entry"},
      {"a payload cut short", {2, 5, kKindDelta, cut, size}, "\tDelta data does not fit the entry"},
      {"a size the archive has no room for",
       {2, 5, kKindDelta, edit.delta, UINT32_MAX},
       "\tNew data would lie beyond 4 GiB"},
      {"an old content that cannot be decoded",
       {2, 7, kKindDelta, edit.delta, size},
       "\tCan't expand entry data"},
      {"the archive's first entry",
       {2, 0, kKindDelta, edit.delta, size},
       "\tCan't move the archive's first entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeltaRun run = RunRecords(folder, {c.record});
    EXPECT_EQ(run.text, "Processing patch LINKDATA2-" + std::to_string(c.record.entry) + ": " +
                            c.line + "\nSuccess!\n");
    EXPECT_EQ(run.status, kRunSkipped);
    for (uint32_t a = 0; a < kArchiveCount; ++a)
      EXPECT_EQ(*run.files.GetFile(ArchivePath(a)), folder.ArchiveBytes(a)) << a;
    EXPECT_EQ(*run.files.GetFile(std::wstring(kFolder) + L"/" + kIndexFileName),
              folder.IndexBytes());
  }
}

// A delta after another record on its entry works on what that one left: the plan and the write
// see the same old content.
TEST(DeltaRecordTest, ADeltaAfterBytesOnItsEntryWorksOnTheBytesLeft) {
  DataFolder folder = Folder();
  Bytes before = TextBytes(5, 12000);
  Bytes changed = PatternBytes(3, 16);
  Bytes middle = before;
  std::copy(changed.begin(), changed.end(), middle.begin() + 100);
  Edit edit = InsertAndDelete(middle);
  DeltaRun run = RunRecords(
      folder, {{2, 5, kKindBytes, changed, 100},
               {2, 5, kKindDelta, edit.delta, static_cast<uint32_t>(edit.after.size())}});
  EXPECT_EQ(run.status, kRunSucceeded) << run.text;
  EXPECT_EQ(Content(run.files, 2, 5), edit.after);
}

}  // namespace
