// Receipts in process, over an in-memory data folder with the real entry counts: random installs
// (hashed and not, overlapping, with expansions and ranges of bytes) and removals in random order,
// checked against a model of every target entry's content; stale receipts are refused and can be
// dropped. (A removal that fails or stops midway is swept in app/change/folder_change_test.cpp.)
#include "app/receipts/receipt_removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "app/change/journal.h"
#include "app/patch/check_section_writer.h"
#include "app/receipts/receipt.h"
#include "app/run/patch_run.h"
#include "archive/archive_file.h"
#include "platform/console.h"
#include "platform/memory_file_system.h"
#include "platform/overlay_file_system.h"
#include "platform/utf8.h"
#include "tests/fixtures.h"

namespace {

const wchar_t kFolder[] = L"data";
const wchar_t kPatch[] = L"patch.exe";
constexpr uint32_t kStubBytes = 512;

std::wstring PathOf(const std::wstring& name) {
  return std::wstring(kFolder) + L"/" + name;
}

// Entries the patches target: compressed motion containers (expanded by a motion record), plain
// ones, and plain entries.
const DataFolder& Folder() {
  static const DataFolder* folder = [] {
    auto* made = new DataFolder(DataFolder::Generate(1));
    made->archives[1][10] = ChunkedEntry(MakeMotionContainer(3, 30));
    made->archives[1][12] = ChunkedEntry(MakeMotionContainer(4, 31));
    made->archives[3][20] = ChunkedEntry(MakeMotionContainer(4, 40));
    made->archives[3][21] = PlainEntry(MakeMotionContainer(4, 41));
    made->archives[0][5] = PlainEntry(PatternBytes(5, 3000));
    return made;
  }();
  return *folder;
}

struct Target {
  uint32_t archive, entry, kind;
};
const Target kTargets[] = {
    {0, 5, kKindWholeEntry},  {1, 10, kKindMotion},    {1, 10, kKindWholeEntry},
    {1, 12, kKindMotion},     {3, 20, kKindMotion},    {3, 21, kKindMotion},
    {3, 21, kKindWholeEntry}, {1, 9, kKindWholeEntry}, {0, 6, kKindWholeEntry}};

using Files = std::map<std::wstring, Bytes>;

Files FiveFiles(const MemoryFileSystem& files) {
  Files five;
  for (uint32_t a = 0; a < kArchiveCount; ++a)
    five[ArchiveFileName(a)] = *files.GetFile(PathOf(ArchiveFileName(a)));
  five[kIndexFileName] = *files.GetFile(PathOf(kIndexFileName));
  return five;
}

void LoadFolder(MemoryFileSystem& files) {
  files.AddFolder(kFolder);
  for (uint32_t a = 0; a < kArchiveCount; ++a)
    files.SetFile(PathOf(ArchiveFileName(a)), Folder().ArchiveBytes(a));
  files.SetFile(PathOf(kIndexFileName), Folder().IndexBytes());
}

Bytes PatchOf(const std::vector<FixtureRecord>& records, const std::vector<RecordStates>* states) {
  Bytes patch(kStubBytes, 'S');
  Bytes block = states ? BuildCheckedPatchBlock(kStubBytes, 1, records, states)
                       : BuildPatchBlock(kStubBytes, 1, records);
  patch.insert(patch.end(), block.begin(), block.end());
  return patch;
}

RunReport Install(FileSystem& files) {
  CapturedConsole console;
  RunSetup setup(files, console);
  setup.folder = kFolder;
  return RunPatch(setup, kPatch);
}

// The decoded content of every target entry, by archive and entry.
std::map<std::pair<uint32_t, uint32_t>, Bytes> Contents(FileSystem& files) {
  std::map<std::pair<uint32_t, uint32_t>, Bytes> contents;
  for (const Target& t : kTargets) {
    CZEPHFile_BIN_TQ4 archive;
    EXPECT_TRUE(archive.Open(files, PathOf(ArchiveFileName(t.archive)).c_str(),
                             CFile::kModeRead | CFile::kShareDenyWrite));
    std::optional<Bytes> bytes = archive.ReadEntry(t.entry);
    EXPECT_TRUE(bytes.has_value());
    contents[{t.archive, t.entry}] = bytes.value_or(Bytes());
  }
  return contents;
}

// Records of random targets, with payloads of the length each target has now (a whole-entry
// record on a compressed entry is refused by the run, and skipped).
std::vector<FixtureRecord> RandomRecords(std::mt19937& random, FileSystem& files) {
  std::map<std::pair<uint32_t, uint32_t>, Bytes> now = Contents(files);
  std::vector<FixtureRecord> records;
  size_t count = 1 + random() % 4;
  for (size_t i = 0; i < count; ++i) {
    const Target& t = kTargets[random() % (sizeof kTargets / sizeof kTargets[0])];
    uint32_t length =
        t.kind == kKindMotion ? 0x8400u : static_cast<uint32_t>(now[{t.archive, t.entry}].size());
    records.push_back(
        {t.archive, t.entry, t.kind, PatternBytes(static_cast<uint32_t>(random()), length)});
  }
  return records;
}

// Hashes the bytes each record is about to replace, as an author's dry run does.
class BeforeHashes : public RunObserver {
 public:
  explicit BeforeHashes(size_t count) : before(count) {}
  void RecordDecided(const RecordReport& record, CZEPHFile_BIN_TQ4& archive) override {
    HashFileRange(archive, record.target.offset, record.target.size, &before[record.index]);
  }
  std::vector<ContentHash> before;
};

// A hashed patch of the records the folder takes as it is now: before and after hashes from a
// dry run over an overlay. Records the dry run refuses are left out.
Bytes HashedPatchFor(MemoryFileSystem& files, std::vector<FixtureRecord> records) {
  for (int pass = 0; pass < 2; ++pass) {
    files.SetFile(kPatch, PatchOf(records, nullptr));
    OverlayFileSystem overlay(files);
    BeforeHashes watch(records.size());
    CapturedConsole console;
    RunSetup setup(overlay, console);
    setup.folder = kFolder;
    setup.observer = &watch;
    RunReport report = RunPatch(setup, kPatch);
    std::vector<FixtureRecord> kept;
    for (const RecordReport& r : report.records)
      if (r.target.outcome == RecordOutcome::kWrite) kept.push_back(records[r.index]);
    if (kept.size() != records.size()) {
      records = kept;
      if (records.empty()) return {};
      continue;
    }
    std::vector<RecordStates> states(records.size());
    for (const RecordReport& r : report.records) {
      CZEPHFile_BIN_TQ4 archive;
      EXPECT_TRUE(archive.Open(overlay, PathOf(ArchiveFileName(r.record.archive)).c_str(),
                               CFile::kModeRead | CFile::kShareDenyWrite));
      states[r.index].before = watch.before[r.index];
      HashFileRange(archive, r.target.offset, r.target.size, &states[r.index].after);
    }
    return PatchOf(records, &states);
  }
  return {};
}

// One content edit an install made: `bytes` at `offset` of the entry's content.
struct Edit {
  std::pair<uint32_t, uint32_t> entry;
  uint32_t offset;
  Bytes bytes;
};

struct Installed {
  uint32_t receipt;
  std::vector<Edit> edits;
};

// The model: every target entry's original content with the edits of the installed patches laid
// over it in install order.
std::map<std::pair<uint32_t, uint32_t>, Bytes> Expected(
    const std::map<std::pair<uint32_t, uint32_t>, Bytes>& original,
    const std::vector<Installed>& installed) {
  auto contents = original;
  for (const Installed& patch : installed)
    for (const Edit& edit : patch.edits) {
      Bytes& content = contents[edit.entry];
      std::copy(edit.bytes.begin(), edit.bytes.end(), content.begin() + edit.offset);
    }
  return contents;
}

// The edits the run just made: each written record's payload, at its place in the entry's content
// (every entry written to is plain bytes afterwards).
std::vector<Edit> EditsOf(MemoryFileSystem& files, const RunReport& report,
                          const std::vector<FixtureRecord>& records) {
  std::vector<Edit> edits;
  for (const RecordReport& r : report.records) {
    if (r.state != PlannedState::kToWrite || r.target.outcome != RecordOutcome::kWrite) continue;
    CZEPHFile_BIN_TQ4 archive;
    EXPECT_TRUE(archive.Open(files, PathOf(ArchiveFileName(r.record.archive)).c_str(),
                             CFile::kModeRead | CFile::kShareDenyWrite));
    uint32_t start = archive.GetEntryOffset(r.entry);
    edits.push_back(
        {{r.record.archive, r.entry}, r.target.offset - start, records[r.index].payload});
  }
  return edits;
}

uint32_t LastReceipt(MemoryFileSystem& files) {
  ReceiptShelf shelf = ReadReceipts(files, kFolder);
  return shelf.receipts.empty() ? 0 : shelf.receipts.back().number;
}

// Installs each patch of unhashed records in turn; each must succeed.
void InstallEach(MemoryFileSystem& files, const std::vector<std::vector<FixtureRecord>>& patches) {
  for (const auto& records : patches) {
    files.SetFile(kPatch, PatchOf(records, nullptr));
    ASSERT_EQ(Install(files).status, kRunSucceeded);
  }
}

bool AnyReceiptFile(MemoryFileSystem& files) {
  for (uint32_t n = 1; n <= 20; ++n)
    if (files.GetInfo(PathOf(ReceiptName(n))).kind != FileKind::kMissing) return true;
  return false;
}

TEST(ReceiptRemovalTest, InstallsAndRemovalsInAnyOrderFollowTheModelAndEndWhereTheyBegan) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    MemoryFileSystem files;
    LoadFolder(files);
    const Files start = FiveFiles(files);
    const auto original = Contents(files);
    std::vector<Installed> installed;
    int steps = 4 + static_cast<int>(random() % 8);
    for (int step = 0; step < steps || !installed.empty(); ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      bool install = step < steps && (installed.empty() || random() % 3 != 0);
      if (install) {
        std::vector<FixtureRecord> records = RandomRecords(random, files);
        bool hashed = random() % 2 == 0;
        Bytes patch = hashed ? HashedPatchFor(files, records) : PatchOf(records, nullptr);
        if (patch.empty()) continue;
        if (hashed) {
          // The records the hashed patch kept, read back from its table.
          MemoryFileSystem scratch;
          scratch.SetFile(L"p", patch);
          CFile file;
          ASSERT_TRUE(file.Open(scratch, L"p", CFile::kModeRead | CFile::kShareDenyNone));
          PatchTrailer trailer;
          std::vector<PatchRecord> table;
          ASSERT_EQ(ReadPatchBlock(file, &trailer, &table), PatchBlockStatus::kOk);
          std::vector<FixtureRecord> kept;
          for (const PatchRecord& r : table)
            kept.push_back({r.archive, r.entry, r.kind,
                            Bytes(patch.begin() + r.payloadOffset,
                                  patch.begin() + r.payloadOffset + r.payloadLength),
                            r.contentOffset});
          records = kept;
        }
        files.SetFile(kPatch, patch);
        uint32_t before = LastReceipt(files);
        RunReport report = Install(files);
        ASSERT_TRUE(report.status == kRunSucceeded || report.status == kRunSkipped)
            << report.lines.Text();
        std::vector<Edit> edits = EditsOf(files, report, records);
        uint32_t receipt = LastReceipt(files);
        if (edits.empty()) {
          EXPECT_EQ(receipt, before);
          continue;
        }
        ASSERT_GT(receipt, before);
        installed.push_back({receipt, edits});
      } else {
        size_t which = random() % installed.size();
        RemovalReport removal = RemoveReceipt(files, kFolder, installed[which].receipt);
        ASSERT_EQ(removal.status, RemovalStatus::kRemoved) << removal.line;
        installed.erase(installed.begin() + static_cast<long>(which));
      }
      ASSERT_EQ(Contents(files), Expected(original, installed));
      ReceiptShelf shelf = ReadReceipts(files, kFolder);
      ASSERT_EQ(shelf.receipts.size(), installed.size());
      for (const ReceiptStatus& status : JudgeReceipts(files, kFolder, shelf))
        ASSERT_NE(status.state, ReceiptState::kStale) << WideToUtf8(status.why);
    }
    EXPECT_TRUE(FiveFiles(files) == start) << "the five files differ from before the first install";
    EXPECT_FALSE(AnyReceiptFile(files));
  }
}

// A later install that built on an entry an earlier one expanded keeps the entry's copy when the
// earlier one is removed: the copy then holds the content from before with only the later bytes.
TEST(ReceiptRemovalTest, RemovingAnExpansionALaterInstallBuiltOnKeepsOnlyTheLaterBytes) {
  const Bytes ranged = PatternBytes(9, 8);
  struct Case {
    const char* name;
    std::vector<FixtureRecord> first, second;
  } cases[] = {
      {"bytes outside the motion block the first wrote",
       {{1, 10, kKindMotion, PatternBytes(1, 0x8400)}},
       {{1, 10, kKindBytes, ranged, 2}}},
      {"bytes inside another range",
       {{3, 20, kKindBytes, PatternBytes(2, 100), 500}},
       {{3, 20, kKindBytes, ranged, 40}}},
      {"new content of another size, then bytes in it",
       {{1, 12, kKindNewContent, PatternBytes(3, 5000)}},
       {{1, 12, kKindBytes, ranged, 4000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    LoadFolder(files);
    const Files start = FiveFiles(files);
    auto original = Contents(files);
    InstallEach(files, {c.first, c.second});
    const FixtureRecord& later = c.second[0];
    std::pair<uint32_t, uint32_t> entry = {later.archive, later.entry};
    RemovalReport removal = RemoveReceipt(files, kFolder, 1);
    ASSERT_EQ(removal.status, RemovalStatus::kRemoved) << removal.line;
    Bytes expected = original[entry];
    if (c.first[0].kind == kKindNewContent)
      expected = c.first[0].payload;  // the content it built on
    std::copy(later.payload.begin(), later.payload.end(), expected.begin() + later.contentOffset);
    EXPECT_EQ(Contents(files)[entry], expected);
    ASSERT_EQ(RemoveReceipt(files, kFolder, 2).status, RemovalStatus::kRemoved);
    EXPECT_TRUE(FiveFiles(files) == start);
  }
}

// Two overlapping installs: the later one is judged intact, the earlier one partly overwritten by
// it; a change under the later one makes it stale, and then it is refused and can be dropped.
TEST(ReceiptRemovalTest, ReceiptsAreJudgedAndStaleOnesAreRefusedThenDropped) {
  MemoryFileSystem files;
  LoadFolder(files);
  std::vector<FixtureRecord> first = {{3, 21, kKindMotion, PatternBytes(1, 0x8400)},
                                      {0, 5, kKindWholeEntry, PatternBytes(2, 3000)}};
  std::vector<FixtureRecord> second = {{3, 21, kKindMotion, PatternBytes(3, 0x8400)}};
  InstallEach(files, {first, second});
  ReceiptShelf shelf = ReadReceipts(files, kFolder);
  ASSERT_EQ(shelf.receipts.size(), 2u);
  EXPECT_EQ(shelf.receipts[0].Title(), "patch.exe");
  std::vector<ReceiptStatus> statuses = JudgeReceipts(files, kFolder, shelf);
  EXPECT_EQ(statuses[0].state, ReceiptState::kPartlyOverwritten);
  EXPECT_EQ(statuses[0].overwrittenBy, std::vector<size_t>{1});
  EXPECT_EQ(statuses[1].state, ReceiptState::kIntact);

  // Someone else changes a byte the second install wrote.
  Bytes archive = *files.GetFile(PathOf(L"LINKDATA3.BIN"));
  const ScannedWrite& written = shelf.receipts[1].writes[0];
  archive[written.offset] ^= 0xFF;
  files.SetFile(PathOf(L"LINKDATA3.BIN"), archive);
  statuses = JudgeReceipts(files, kFolder, ReadReceipts(files, kFolder));
  EXPECT_EQ(statuses[1].state, ReceiptState::kStale);
  // The first install's bytes there are in the second's receipt, untouched.
  EXPECT_EQ(statuses[0].state, ReceiptState::kPartlyOverwritten);
  Files before = FiveFiles(files);
  RemovalReport refused = RemoveReceipt(files, kFolder, 2);
  EXPECT_EQ(refused.status, RemovalStatus::kRefused);
  EXPECT_NE(refused.line.find("stale"), std::string::npos) << refused.line;
  EXPECT_TRUE(FiveFiles(files) == before);
  RemovalReport dropped = DropReceipt(files, kFolder, 2);
  EXPECT_EQ(dropped.status, RemovalStatus::kRemoved) << dropped.line;
  EXPECT_TRUE(FiveFiles(files) == before);
  EXPECT_EQ(ReadReceipts(files, kFolder).receipts.size(), 1u);
  EXPECT_EQ(files.GetInfo(PathOf(ReceiptName(2))).kind, FileKind::kMissing);
}

}  // namespace
