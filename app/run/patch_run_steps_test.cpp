// The run's steps in process, over an in-memory folder: the plan foresees the run (a plan-only
// run gives the very lines and status of the whole run, on random patches and folders), the run
// writes only what it verified, stops before a write whose bytes someone changed behind the hold,
// and refuses a run the disk has no room for before writing anything.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "app/patch/check_section_writer.h"
#include "app/run/patch_run.h"
#include "platform/console.h"
#include "platform/failing_file_system.h"
#include "platform/forwarding_file_system.h"
#include "platform/memory_file_system.h"
#include "platform/utf8.h"
#include "tests/fault_patch.h"
#include "tests/fixtures.h"
#include "tests/folder_check.h"

namespace {

const wchar_t kFolder[] = L"data";
const wchar_t kPatch[] = L"patch.exe";
constexpr uint32_t kStubBytes = 4096;

std::wstring ArchivePath(uint32_t a) {
  return std::wstring(kFolder) + L"/" + ArchiveFileName(a);
}
std::wstring IndexPath() {
  return std::wstring(kFolder) + L"/" + kIndexFileName;
}

const DataFolder& Folder() {
  static const DataFolder* folder = new DataFolder(FaultFolder());
  return *folder;
}

MemoryFileSystem Load(const Bytes& patch) {
  MemoryFileSystem files;
  for (uint32_t a = 0; a < kArchiveCount; ++a)
    files.SetFile(ArchivePath(a), Folder().ArchiveBytes(a));
  files.SetFile(IndexPath(), Folder().IndexBytes());
  files.SetFile(kPatch, patch);
  return files;
}

FolderBytes Read(const MemoryFileSystem& files) {
  FolderBytes bytes;
  for (uint32_t a = 0; a < kArchiveCount; ++a) bytes.archives[a] = *files.GetFile(ArchivePath(a));
  bytes.index = *files.GetFile(IndexPath());
  return bytes;
}

Bytes PatchOf(const std::vector<FixtureRecord>& records, const std::vector<RecordStates>* states) {
  Bytes patch(kStubBytes, 'S');
  Bytes block = states ? BuildCheckedPatchBlock(kStubBytes, 1, records, states)
                       : BuildPatchBlock(kStubBytes, 1, records);
  patch.insert(patch.end(), block.begin(), block.end());
  return patch;
}

struct Outcome {
  RunReport report;
  std::string text;  // what the console showed
};

Outcome RunOn(FileSystem& files, bool planOnly) {
  CapturedConsole console;
  RunSetup setup(files, console);
  setup.folder = kFolder;
  setup.planOnly = planOnly;
  Outcome outcome{RunPatch(setup, kPatch), WideToUtf8(console.Text())};
  return outcome;
}

std::string Joined(const RunLines& lines) {
  return lines.Text();
}

// Random records over the fault folder's entries: right and wrong lengths, every kind, records
// sharing an entry (a motion record, then a whole-entry one on the expanded entry), entries past
// the section, and, for a hashed patch, before and after hashes right, swapped or wrong.
std::vector<FixtureRecord> RandomRecords(std::mt19937& random) {
  struct Target {
    uint32_t archive, entry, kind;
  } targets[] = {{0, 5, kKindWholeEntry},   {1, 10, kKindMotion},
                 {1, 10, kKindWholeEntry},  {1, 9, kKindWholeEntry},
                 {3, 20, kKindMotion},      {3, 21, kKindMotion},
                 {3, 21, kKindWholeEntry},  {2, 30, kKindWholeEntry},
                 {2, 443, kKindWholeEntry}, {1, 11, 2},
                 {0, 3, kKindMotion}};
  std::vector<FixtureRecord> records;
  size_t count = 1 + random() % 6;
  for (size_t i = 0; i < count; ++i) {
    const Target& t = targets[random() % (sizeof targets / sizeof targets[0])];
    uint32_t length =
        t.kind == kKindMotion ? 0x8400u
        : t.entry < Folder().archives[t.archive].size()
            ? static_cast<uint32_t>(Folder().archives[t.archive][t.entry].stored.size())
            : 16u;
    if (random() % 5 == 0) length += 1;
    if (t.archive == 1 && t.entry == 10 && t.kind == kKindWholeEntry) length = 0x10000 + 0x8400;
    records.push_back(
        {t.archive, t.entry, t.kind, PatternBytes(static_cast<uint32_t>(random()), length)});
  }
  return records;
}

TEST(PatchRunStepsTest, ThePlanAloneGivesTheRunsLinesAndStatusAndWritesNothing) {
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::vector<FixtureRecord> records = RandomRecords(random);
    std::vector<RecordStates> states(records.size());
    bool hashed = random() % 3 == 0;
    for (RecordStates& s : states) {
      s.before = HashBytes(&seed, sizeof seed);
      s.after = HashBytes(&s, 1);
    }
    Bytes patch = PatchOf(records, hashed ? &states : nullptr);

    MemoryFileSystem planned = Load(patch);
    Outcome plan = RunOn(planned, true);
    EXPECT_EQ(plan.text, "");
    EXPECT_EQ(Read(planned), Read(Load(patch)));

    MemoryFileSystem ran = Load(patch);
    Outcome run = RunOn(ran, false);
    EXPECT_EQ(Joined(plan.report.lines), run.text);
    EXPECT_EQ(Joined(run.report.lines), run.text);
    EXPECT_EQ(plan.report.status, run.report.status) << run.text;
    ASSERT_EQ(plan.report.records.size(), run.report.records.size());
    for (size_t r = 0; r < run.report.records.size(); ++r) {
      EXPECT_EQ(plan.report.records[r].state, run.report.records[r].state);
      EXPECT_EQ(plan.report.records[r].line, run.report.records[r].line);
    }
    if (hashed) {
      // Hashes that match nothing block the run whole.
      EXPECT_EQ(run.report.status, kRunRefused);
      EXPECT_EQ(Read(ran), Read(Load(patch)));
    } else {
      EXPECT_NE(run.report.status, kRunRefused);
    }
  }
}

// A handle that, at its first write, runs `tamper` first: a program that ignores the hold and
// writes while the run does.
class TamperingFileSystem : public ForwardingFileSystem {
 public:
  TamperingFileSystem(FileSystem& base, std::wstring path, std::function<void(FileHandle&)> tamper)
      : ForwardingFileSystem(base), path_(std::move(path)), tamper_(std::move(tamper)) {}

  std::unique_ptr<FileHandle> Open(const std::wstring& path, unsigned flags,
                                   CFileException* error) override {
    std::unique_ptr<FileHandle> file = base_.Open(path, flags, error);
    if (!file || path != path_) return file;
    return std::make_unique<Handle>(std::move(file), this);
  }

 private:
  class Handle : public FileHandle {
   public:
    Handle(std::unique_ptr<FileHandle> file, TamperingFileSystem* owner)
        : file_(std::move(file)), owner_(owner) {}
    uint64_t Seek(int64_t offset, CFile::SeekPosition from) override {
      return file_->Seek(offset, from);
    }
    uint32_t Read(void* buffer, uint32_t count) override { return file_->Read(buffer, count); }
    void Write(const void* buffer, uint32_t count) override {
      if (owner_->tamper_) {
        uint64_t at = file_->Seek(0, CFile::kCurrent);
        auto tamper = std::move(owner_->tamper_);
        owner_->tamper_ = nullptr;
        tamper(*file_);
        file_->Seek(static_cast<int64_t>(at), CFile::kBegin);
      }
      file_->Write(buffer, count);
    }
    uint64_t GetLength() override { return file_->GetLength(); }
    void Flush() override { file_->Flush(); }
    uint32_t GetLinkCount() override { return file_->GetLinkCount(); }
    void SetLength(uint64_t length) override { file_->SetLength(length); }

   private:
    std::unique_ptr<FileHandle> file_;
    TamperingFileSystem* owner_;
  };

  std::wstring path_;
  std::function<void(FileHandle&)> tamper_;
};

// Two whole-entry records on LINKDATA0: a program rewrites the second one's entry while the run
// writes the first. The run stops before the second write, says so, and puts every byte the run
// meant to change back from its journal.
TEST(PatchRunStepsTest, BytesChangedBehindTheHoldStopTheRunBeforeThatWrite) {
  const DataFolder& folder = Folder();
  uint32_t size5 = static_cast<uint32_t>(folder.archives[0][5].stored.size());
  uint32_t size6 = static_cast<uint32_t>(folder.archives[0][6].stored.size());
  std::vector<FixtureRecord> records = {{0, 5, kKindWholeEntry, PatternBytes(1, size5)},
                                        {0, 6, kKindWholeEntry, PatternBytes(2, size6)}};
  MemoryFileSystem files = Load(PatchOf(records, nullptr));
  uint64_t entry6 = folder.OffsetOf(0, 6);
  TamperingFileSystem tampering(files, ArchivePath(0), [&](FileHandle& archive) {
    archive.Seek(static_cast<int64_t>(entry6), CFile::kBegin);
    archive.Write("X", 1);
  });
  Outcome run = RunOn(tampering, false);
  EXPECT_EQ(run.text,
            "Processing patch LINKDATA0-5: Done\n"
            "Processing patch LINKDATA0-6: \tChanged by another program while the patch ran: the "
            "run stopped before this write\n"
            "Nothing was changed: every file was put back as it was.\n");
  EXPECT_EQ(run.report.status, kRunFailed);
  EXPECT_EQ(Read(files), Read(Load(PatchOf(records, nullptr))));
}

// The patch file rewritten once the run has read it: the run writes the payload it verified.
TEST(PatchRunStepsTest, OnlyTheVerifiedPayloadReachesTheArchive) {
  const DataFolder& folder = Folder();
  uint32_t size5 = static_cast<uint32_t>(folder.archives[0][5].stored.size());
  std::vector<FixtureRecord> records = {{0, 5, kKindWholeEntry, PatternBytes(1, size5)}};
  std::vector<RecordStates> states = {{HashBytes(folder.archives[0][5].stored.data(), size5),
                                       HashBytes(records[0].payload.data(), size5)}};
  Bytes patch = PatchOf(records, &states);
  MemoryFileSystem files = Load(patch);
  // Rewrites every payload byte of the patch file as the run writes its first archive byte.
  TamperingFileSystem tampering(files, ArchivePath(0), [&](FileHandle&) {
    Bytes changed = patch;
    for (size_t i = kStubBytes; i < kStubBytes + size5; ++i) changed[i] ^= 0xFF;
    files.SetFile(kPatch, changed);
  });
  Outcome run = RunOn(tampering, false);
  EXPECT_EQ(run.text, "Processing patch LINKDATA0-5: Done\nSuccess!\n");
  Bytes archive = *files.GetFile(ArchivePath(0));
  EXPECT_TRUE(std::equal(records[0].payload.begin(), records[0].payload.end(),
                         archive.begin() + static_cast<long>(folder.OffsetOf(0, 5))));
}

// A patch that says what it is names itself before any other line, whatever follows: the run,
// its plan alone, a blocking record, a folder refused. The report keeps what it says.
TEST(PatchRunStepsTest, ANamedPatchSaysItsNameFirst) {
  const DataFolder& folder = Folder();
  uint32_t size5 = static_cast<uint32_t>(folder.archives[0][5].stored.size());
  std::vector<FixtureRecord> records = {{0, 5, kKindWholeEntry, PatternBytes(1, size5)}};
  ContentHash original = HashBytes(folder.archives[0][5].stored.data(), size5);
  ContentHash payload = HashBytes(records[0].payload.data(), size5);
  const PatchAbout about = {"Better Sky", "1.2", "Ann", "Clearer skies"};
  auto named = [&](const ContentHash& before) {
    std::vector<RecordStates> states = {{before, payload}};
    Bytes patch(kStubBytes, 'S');
    Bytes block = BuildCheckedPatchBlock(kStubBytes, 1, records, &states, about);
    patch.insert(patch.end(), block.begin(), block.end());
    return patch;
  };
  struct Case {
    const char* name;
    ContentHash before;
    bool planOnly;
    bool removeArchive;
    std::string lines;
  } cases[] = {
      {"run", original, false, false,
       "Patch: Better Sky 1.2\nProcessing patch LINKDATA0-5: Done\nSuccess!\n"},
      {"plan alone", original, true, false,
       "Patch: Better Sky 1.2\nProcessing patch LINKDATA0-5: Done\nSuccess!\n"},
      {"blocked", ContentHash{}, false, false,
       "Patch: Better Sky 1.2\nProcessing patch LINKDATA0-5: Changed since the patch was made\n"
       "Nothing was changed: these files are not the ones this patch was made for.\n"},
      {"folder refused", original, false, true,
       "Patch: Better Sky 1.2\nCan't open LINKDATA2.BIN\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files = Load(named(c.before));
    if (c.removeArchive) files.RemoveFile(ArchivePath(2));
    Outcome run = RunOn(files, c.planOnly);
    EXPECT_EQ(Joined(run.report.lines), c.lines);
    EXPECT_EQ(run.text, c.planOnly ? "" : c.lines);
    EXPECT_EQ(run.report.about, about);
    for (const RecordReport& record : run.report.records) {
      if (record.line == RecordReport::kNoLine) continue;
      EXPECT_EQ(run.report.lines[record.line].rfind("Processing patch LINKDATA0-5: ", 0), 0u);
    }
  }
}

// A disk without room for what the expansions append: refused before anything is written, by
// the plan alone too.
TEST(PatchRunStepsTest, ARunTheDiskHasNoRoomForIsRefusedBeforeAnyWrite) {
  std::vector<FixtureRecord> records = FaultRecords(Folder());
  Bytes patch = PatchOf(records, nullptr);
  for (bool planOnly : {true, false}) {
    SCOPED_TRACE(planOnly ? "plan only" : "run");
    MemoryFileSystem files = Load(patch);
    files.SetFreeSpace(64 * 1024);
    Outcome run = RunOn(files, planOnly);
    ASSERT_EQ(run.report.lines.size(), 1u) << run.text;
    EXPECT_EQ(run.report.lines[0].rfind("Not enough disk space: the patch needs ", 0), 0u);
    EXPECT_NE(run.report.lines[0].find(", the disk has 1 MiB free. Nothing was changed."),
              std::string::npos)
        << run.report.lines[0];
    EXPECT_EQ(run.report.status, kRunRefused);
    EXPECT_EQ(Read(files), Read(Load(patch)));
  }
  MemoryFileSystem roomy = Load(patch);
  roomy.SetFreeSpace(64u << 20);
  EXPECT_EQ(RunOn(roomy, false).report.status, kRunSucceeded);
}

// Fifty expansions and their motion blocks, in one archive: the journal is flushed once, each
// changed file (the archive, the index) once, and the folder twice (the journal made, the journal
// gone), whatever the number of records.
TEST(PatchRunStepsTest, FlushesFollowTheFilesNotTheRecords) {
  DataFolder folder = DataFolder::Generate(1);
  std::vector<FixtureRecord> records;
  for (uint32_t n = 1; n <= 50; ++n) {
    folder.archives[1][n] = ChunkedEntry(MakeMotionContainer(3, n));
    records.push_back({1, n, kKindMotion, PatternBytes(n, 0x8400)});
  }
  MemoryFileSystem files;
  for (uint32_t a = 0; a < kArchiveCount; ++a)
    files.SetFile(ArchivePath(a), folder.ArchiveBytes(a));
  files.SetFile(IndexPath(), folder.IndexBytes());
  files.SetFile(kPatch, PatchOf(records, nullptr));
  FailingFileSystem counting(files);
  Outcome run = RunOn(counting, false);
  ASSERT_EQ(run.report.status, kRunSucceeded) << run.text;
  EXPECT_EQ(counting.Count(CFileException::kFlush), 3u);  // the journal, LINKDATA1.BIN, the index
  EXPECT_EQ(counting.Count(CFileException::kFlushFolder), 2u);
  EXPECT_FALSE(files.GetFile(std::wstring(kFolder) + L"/linkpatch.journal"));
}

}  // namespace
