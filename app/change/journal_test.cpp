#include "app/change/journal.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>

#include "platform/endian.h"
#include "platform/failing_file_system.h"
#include "platform/forwarding_file_system.h"
#include "platform/memory_file_system.h"
#include "platform/overlay_file_system.h"
#include "platform/utf8.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Folder = std::map<std::wstring, Bytes>;

const std::wstring kFolder = L"data";

std::wstring PathOf(const std::wstring& name) {
  return kFolder + L"/" + name;
}

Bytes RandomBytes(std::mt19937& random, size_t count) {
  Bytes bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// A run as the journal sees it: its plan, and the bytes each write puts down.
struct PlannedRun {
  JournalPlan plan;
  std::vector<Bytes> written;  // per write
};

// A run over `folder` with random writes in place, across the old end and past it (appends).
PlannedRun RandomRun(std::mt19937& random, const Folder& folder) {
  PlannedRun run;
  for (const auto& [name, bytes] : folder) {
    uint64_t grows = random() % 3 == 0 ? 0 : random() % 5000;
    run.plan.files.push_back({name, bytes.size(), bytes.size() + grows});
  }
  int writes = static_cast<int>(random() % 12);
  for (int i = 0; i < writes; ++i) {
    JournalWrite write;
    write.file = static_cast<uint32_t>(random() % run.plan.files.size());
    const JournalFile& file = run.plan.files[write.file];
    uint64_t end = std::max(file.lengthBefore, file.lengthAfter);
    if (end == 0) continue;
    write.offset = random() % end;
    write.length = 1 + random() % std::min<uint64_t>(end - write.offset, 3000);
    Bytes bytes = RandomBytes(random, write.length);
    write.after = HashBytes(bytes.data(), bytes.size());
    run.plan.writes.push_back(write);
    run.written.push_back(bytes);
  }
  return run;
}

Folder RandomFolder(std::mt19937& random) {
  Folder folder;
  const wchar_t* names[] = {L"LINKDATA0.BIN", L"LINKDATA1.BIN", L"LINKDATA.idx"};
  size_t count = 1 + random() % 3;
  for (size_t i = 0; i < count; ++i) folder[names[i]] = RandomBytes(random, random() % 9000);
  return folder;
}

void Load(MemoryFileSystem& files, const Folder& folder) {
  files.AddFolder(kFolder);
  for (const auto& [name, bytes] : folder) files.SetFile(PathOf(name), bytes);
}

// Every file as `expected` has it, and no journal.
void ExpectFolder(MemoryFileSystem& files, const Folder& expected) {
  for (const auto& [name, bytes] : expected) {
    std::optional<Bytes> now = files.GetFile(PathOf(name));
    ASSERT_TRUE(now.has_value()) << WideToUtf8(name);
    EXPECT_TRUE(*now == bytes) << WideToUtf8(name) << " differs: " << now->size() << " bytes, "
                               << bytes.size() << " before";
  }
  EXPECT_FALSE(files.GetFile(JournalPath(kFolder)).has_value()) << "the journal is left";
}

// The run's files, open read-write and unshared as a run holds them.
struct OpenFiles {
  OpenFiles(FileSystem& fileSystem, const JournalPlan& plan) {
    for (const JournalFile& file : plan.files) {
      files.push_back(std::make_unique<CFile>());
      bool opened = files.back()->Open(fileSystem, PathOf(file.name).c_str(),
                                       CFile::kModeReadWrite | CFile::kShareExclusive);
      EXPECT_TRUE(opened) << WideToUtf8(file.name);
      pointers.push_back(files.back().get());
    }
  }
  std::vector<std::unique_ptr<CFile>> files;
  std::vector<CFile*> pointers;
};

void WriteJournalOf(FileSystem& fileSystem, const PlannedRun& run, OpenFiles& open) {
  std::wstring refusal;
  ASSERT_TRUE(WriteJournal(fileSystem, kFolder, run.plan, open.pointers, &refusal))
      << WideToUtf8(refusal);
}

// Carries out the run's writes; the first `bytes` bytes of them only, when given (a run stopped
// midway), then grows or cuts each file to its length after.
void CarryOut(const PlannedRun& run, OpenFiles& open, uint64_t bytes = UINT64_MAX) {
  for (size_t i = 0; i < run.plan.writes.size() && bytes > 0; ++i) {
    const JournalWrite& write = run.plan.writes[i];
    uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(write.length, bytes));
    open.pointers[write.file]->Seek(static_cast<int64_t>(write.offset), CFile::kBegin);
    open.pointers[write.file]->Write(run.written[i].data(), count);
    bytes -= count;
  }
  if (bytes == 0) return;
  for (size_t i = 0; i < run.plan.files.size(); ++i)
    open.pointers[i]->SetLength(run.plan.files[i].lengthAfter);
}

// Passes everything to another file system and keeps the largest read or write asked of any file:
// what a journal moves at once, and so what it holds in memory.
class LargestTransfer : public ForwardingFileSystem {
 public:
  explicit LargestTransfer(FileSystem& base) : ForwardingFileSystem(base) {}
  uint32_t Largest() const { return largest_; }

  std::unique_ptr<FileHandle> Open(const std::wstring& path, unsigned flags,
                                   CFileException* error) override {
    std::unique_ptr<FileHandle> file = base_.Open(path, flags, error);
    return file ? std::make_unique<Handle>(std::move(file), &largest_) : nullptr;
  }

 private:
  class Handle : public FileHandle {
   public:
    Handle(std::unique_ptr<FileHandle> base, uint32_t* largest)
        : base_(std::move(base)), largest_(largest) {}
    uint64_t Seek(int64_t offset, CFile::SeekPosition from) override {
      return base_->Seek(offset, from);
    }
    uint32_t Read(void* buffer, uint32_t count) override {
      *largest_ = std::max(*largest_, count);
      return base_->Read(buffer, count);
    }
    void Write(const void* buffer, uint32_t count) override {
      *largest_ = std::max(*largest_, count);
      base_->Write(buffer, count);
    }
    uint64_t GetLength() override { return base_->GetLength(); }
    void SetLength(uint64_t length) override { base_->SetLength(length); }
    void Flush() override { base_->Flush(); }
    void Close() override { base_->Close(); }
    uint32_t GetLinkCount() override { return base_->GetLinkCount(); }

   private:
    std::unique_ptr<FileHandle> base_;
    uint32_t* largest_;
  };

  uint32_t largest_ = 0;
};

// A run with one file, one write in place and one append: small enough to pin its bytes.
PlannedRun SmallRun() {
  PlannedRun run;
  run.plan.files.push_back({L"A.BIN", 6, 10});
  Bytes in = {0xA1, 0xA2}, appended = {0xB1, 0xB2, 0xB3};
  run.plan.writes.push_back({0, 4, 2, HashBytes(in.data(), in.size())});
  run.plan.writes.push_back({0, 6, 3, HashBytes(appended.data(), appended.size())});
  run.written = {in, appended};
  return run;
}

const Folder kSmallFolder = {{L"A.BIN", {1, 2, 3, 4, 5, 6}}};

TEST(JournalTest, LayoutIsPinned) {
  MemoryFileSystem files;
  Load(files, kSmallFolder);
  PlannedRun run = SmallRun();
  OpenFiles open(files, run.plan);
  WriteJournalOf(files, run, open);
  Bytes journal = *files.GetFile(JournalPath(kFolder));
  ASSERT_EQ(journal.size(), JournalBytes(run.plan));
  Bytes header(journal.begin(), journal.begin() + 16);
  EXPECT_EQ(header, Bytes({'L', 'P', 'J', 'O', 'U', 'R', 'N', 'L', 1, 0, 0, 0, 0, 0, 0, 0}));
  // The file record: kind 1, body 16 + 5, lengths 6 and 10, the name, a CRC.
  const uint8_t* file = journal.data() + 16;
  EXPECT_EQ(ReadU32LE(file), 1u);
  EXPECT_EQ(ReadU64LE(file + 4), 21u);
  EXPECT_EQ(ReadU64LE(file + 12), 6u);
  EXPECT_EQ(ReadU64LE(file + 20), 10u);
  EXPECT_EQ(std::string(file + 28, file + 33), "A.BIN");
  // The write in place saves the two bytes it replaces; the append saves none.
  const uint8_t* write = file + 37;
  EXPECT_EQ(ReadU32LE(write), 2u);
  EXPECT_EQ(ReadU64LE(write + 4), 36u + 2);
  EXPECT_EQ(ReadU32LE(write + 12), 0u);
  EXPECT_EQ(ReadU64LE(write + 16), 4u);
  EXPECT_EQ(ReadU64LE(write + 24), 2u);
  EXPECT_TRUE(
      std::equal(run.plan.writes[0].after.begin(), run.plan.writes[0].after.end(), write + 32));
  EXPECT_EQ(Bytes(write + 48, write + 50), Bytes({5, 6}));
  const uint8_t* append = write + 54;
  EXPECT_EQ(ReadU32LE(append), 2u);
  EXPECT_EQ(ReadU64LE(append + 4), 36u);
  const uint8_t* complete = append + 52;
  EXPECT_EQ(ReadU32LE(complete), 3u);
  EXPECT_EQ(ReadU64LE(complete + 4), 28u);
  EXPECT_EQ(ReadU32LE(complete + 12), 1u);
  EXPECT_EQ(ReadU64LE(complete + 16), 2u);
  ContentHash hash = HashBytes(journal.data(), complete + 12 - journal.data());
  EXPECT_TRUE(std::equal(hash.begin(), hash.end(), complete + 24));
  EXPECT_EQ(complete + 44, journal.data() + journal.size());
}

// The journal costs two flushes, whatever the number of writes: its own and its folder's.
TEST(JournalTest, WritingTheJournalFlushesItOnceAndItsFolderOnce) {
  for (int writes : {0, 1, 200}) {
    SCOPED_TRACE(testing::Message() << writes << " writes");
    MemoryFileSystem files;
    Load(files, {{L"A.BIN", Bytes(4096, 7)}});
    PlannedRun run;
    run.plan.files.push_back({L"A.BIN", 4096, 4096});
    for (int i = 0; i < writes; ++i)
      run.plan.writes.push_back({0, static_cast<uint64_t>(i * 16), 16, {}});
    FailingFileSystem counting(files);
    OpenFiles open(counting, run.plan);
    WriteJournalOf(counting, run, open);
    EXPECT_EQ(counting.Count(CFileException::kFlush), 1u);
    EXPECT_EQ(counting.Count(CFileException::kFlushFolder), 1u);
    EXPECT_EQ(files.FolderFlushes(), 1u);
    EXPECT_EQ(files.GetFile(JournalPath(kFolder))->size(), JournalBytes(run.plan));
  }
}

TEST(JournalTest, RollBackPutsEveryByteBack) {
  MemoryFileSystem files;
  Load(files, kSmallFolder);
  PlannedRun run = SmallRun();
  OpenFiles open(files, run.plan);
  WriteJournalOf(files, run, open);
  CarryOut(run, open);
  EXPECT_EQ(*files.GetFile(PathOf(L"A.BIN")), Bytes({1, 2, 3, 4, 0xA1, 0xA2, 0xB1, 0xB2, 0xB3, 0}));
  // Through the run's own open files, as after a failed write.
  JournalReport report = RollBack(files, kFolder, open.pointers);
  EXPECT_EQ(report.outcome, JournalOutcome::kRolledBack);
  EXPECT_EQ(report.filesRestored, std::vector<std::wstring>{L"A.BIN"});
  EXPECT_EQ(report.bytesRestored, 2u);
  ExpectFolder(files, kSmallFolder);
  EXPECT_EQ(FinishInterrupted(files, kFolder).outcome, JournalOutcome::kNone);
}

// A rollback costs one flush per file it changed and one of the folder; files it need not
// change are neither written nor flushed.
TEST(JournalTest, RollBackFlushesEachChangedFileOnceAndTheFolderOnce) {
  MemoryFileSystem files;
  Folder folder = {{L"A.BIN", Bytes(100, 1)}, {L"B.BIN", Bytes(100, 2)}, {L"C.BIN", {}}};
  Load(files, folder);
  PlannedRun run;
  run.plan.files = {{L"A.BIN", 100, 100}, {L"B.BIN", 100, 4196}, {L"C.BIN", 0, 0}};
  for (uint64_t i = 0; i < 50; ++i) {
    run.plan.writes.push_back({0, i, 1, {}});
    run.written.push_back({9});
  }
  run.plan.writes.push_back({1, 100, 4096, {}});
  run.written.push_back(Bytes(4096, 3));
  {
    OpenFiles open(files, run.plan);
    WriteJournalOf(files, run, open);
    CarryOut(run, open);
  }
  FailingFileSystem counting(files);
  JournalReport report = FinishInterrupted(counting, kFolder);
  EXPECT_EQ(report.outcome, JournalOutcome::kRolledBack);
  EXPECT_EQ(report.filesRestored, (std::vector<std::wstring>{L"A.BIN", L"B.BIN"}));
  EXPECT_EQ(counting.Count(CFileException::kFlush), 2u);
  EXPECT_EQ(counting.Count(CFileException::kFlushFolder), 1u);
  EXPECT_EQ(counting.Count(CFileException::kSetLength), 1u);
  ExpectFolder(files, folder);
}

// Saved bytes pass through pieces of 64 KiB both ways, however many there are: 8 MiB written
// over, journalled and put back.
TEST(JournalTest, SavedBytesPassInPiecesOfAFixedSize) {
  std::mt19937 random(8);
  Folder before = {{L"LINKDATA2.BIN", RandomBytes(random, 8 << 20)}};
  PlannedRun run;
  run.plan.files = {{L"LINKDATA2.BIN", 8 << 20, 8 << 20}};
  run.plan.writes = {{0, 0, 8 << 20, {}}};
  MemoryFileSystem files;
  Load(files, before);
  LargestTransfer watched(files);
  {
    OpenFiles open(watched, run.plan);
    WriteJournalOf(watched, run, open);
    EXPECT_LE(watched.Largest(), 64u * 1024);
    open.pointers[0]->Seek(0, CFile::kBegin);
    open.pointers[0]->Write(Bytes(1 << 20, 0).data(), 1 << 20);
  }
  LargestTransfer rollback(files);
  EXPECT_EQ(FinishInterrupted(rollback, kFolder).outcome, JournalOutcome::kRolledBack);
  EXPECT_LE(rollback.Largest(), 64u * 1024);
  ExpectFolder(files, before);
}

// The plan comes from the run itself, carried out over an overlay: the files it changed, their
// lengths, and the ranges it wrote with the hashes of their bytes. Journalled, the same run for
// real rolls back to the folder before.
TEST(JournalTest, APlanFromAnOverlayJournalsWhatTheRunDoes) {
  std::mt19937 random(3);
  Folder before = {{L"LINKDATA0.BIN", RandomBytes(random, 1000)},
                   {L"LINKDATA1.BIN", RandomBytes(random, 500)},
                   {L"LINKDATA.idx", RandomBytes(random, 64)}};
  MemoryFileSystem files;
  Load(files, before);
  Bytes payload = RandomBytes(random, 10), copy = RandomBytes(random, 2048), record(32, 1);
  auto carryOut = [&](FileSystem& fileSystem) {
    CFile archive, index;
    ASSERT_TRUE(archive.Open(fileSystem, PathOf(L"LINKDATA0.BIN").c_str(),
                             CFile::kModeReadWrite | CFile::kShareExclusive));
    ASSERT_TRUE(index.Open(fileSystem, PathOf(L"LINKDATA.idx").c_str(),
                           CFile::kModeReadWrite | CFile::kShareExclusive));
    archive.Seek(10, CFile::kBegin);
    archive.Write(payload.data(), 10);
    archive.Seek(8192, CFile::kBegin);  // an expansion's copy, well past the old end
    archive.Write(copy.data(), 2048);
    index.Seek(32, CFile::kBegin);
    index.Write(record.data(), 32);
  };
  OverlayFileSystem overlay(files);
  carryOut(overlay);
  JournalPlan plan;
  CFileException error;
  ASSERT_TRUE(PlanJournalFromOverlay(overlay, files, kFolder,
                                     {L"LINKDATA0.BIN", L"LINKDATA1.BIN", L"LINKDATA.idx"}, &plan,
                                     &error))
      << WideToUtf8(error.Describe());
  ASSERT_EQ(plan.files.size(), 2u);
  EXPECT_EQ(plan.files[0].name, L"LINKDATA0.BIN");
  EXPECT_EQ(plan.files[0].lengthBefore, 1000u);
  EXPECT_EQ(plan.files[0].lengthAfter, 10240u);
  EXPECT_EQ(plan.files[1].name, L"LINKDATA.idx");
  ASSERT_EQ(plan.writes.size(), 3u);
  EXPECT_EQ(plan.writes[1].offset, 8192u);
  EXPECT_EQ(plan.writes[0].after, HashBytes(payload.data(), payload.size()));
  EXPECT_EQ(plan.writes[1].after, HashBytes(copy.data(), copy.size()));
  EXPECT_EQ(plan.writes[2].after, HashBytes(record.data(), record.size()));
  EXPECT_EQ(files.GetFile(PathOf(L"LINKDATA0.BIN")), before[L"LINKDATA0.BIN"]);
  {
    PlannedRun run{plan, {}};
    OpenFiles open(files, plan);
    WriteJournalOf(files, run, open);
  }
  carryOut(files);
  EXPECT_EQ(FinishInterrupted(files, kFolder).outcome, JournalOutcome::kRolledBack);
  ExpectFolder(files, before);
}

// A crash while the journal was written leaves any prefix of it: nothing was changed yet, and
// the journal is only removed. The whole journal, with no file changed, rolls back to the same.
TEST(JournalTest, ATornJournalIsRemovedAtEveryLength) {
  MemoryFileSystem files;
  Load(files, kSmallFolder);
  PlannedRun run = SmallRun();
  {
    OpenFiles open(files, run.plan);
    WriteJournalOf(files, run, open);
  }
  Bytes journal = *files.GetFile(JournalPath(kFolder));
  for (size_t length = 0; length <= journal.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "journal cut at " << length);
    files.SetFile(JournalPath(kFolder), Bytes(journal.begin(), journal.begin() + length));
    JournalReport report = FinishInterrupted(files, kFolder);
    EXPECT_EQ(report.outcome, length == journal.size() ? JournalOutcome::kRolledBack
                                                       : JournalOutcome::kTornRemoved);
    ExpectFolder(files, kSmallFolder);
  }
}

// Any byte of it changed (a page that never reached the disk) makes it torn too, but for the
// version, which marks a journal this build does not know and leaves alone.
TEST(JournalTest, AJournalWithAnyByteChangedIsTornButForItsVersion) {
  MemoryFileSystem files;
  Load(files, kSmallFolder);
  PlannedRun run = SmallRun();
  {
    OpenFiles open(files, run.plan);
    WriteJournalOf(files, run, open);
  }
  Bytes journal = *files.GetFile(JournalPath(kFolder));
  for (size_t at = 0; at < journal.size(); ++at) {
    SCOPED_TRACE(testing::Message() << "byte " << at << " changed");
    Bytes damaged = journal;
    damaged[at] ^= 0x40;
    files.SetFile(JournalPath(kFolder), damaged);
    JournalReport report = FinishInterrupted(files, kFolder);
    if (at >= 8 && at < 12) {
      EXPECT_EQ(report.outcome, JournalOutcome::kUnsupported);
      EXPECT_EQ(files.GetFile(JournalPath(kFolder)), damaged);
      files.RemoveFile(JournalPath(kFolder));
    } else {
      EXPECT_EQ(report.outcome, JournalOutcome::kTornRemoved);
    }
    ExpectFolder(files, kSmallFolder);
  }
}

// Whole records, each with its CRC, in another order (pages of two journals, say): only the hash
// of the complete record tells.
TEST(JournalTest, WholeRecordsInAnotherOrderAreTorn) {
  MemoryFileSystem files;
  Load(files, kSmallFolder);
  PlannedRun run = SmallRun();
  {
    OpenFiles open(files, run.plan);
    WriteJournalOf(files, run, open);
  }
  Bytes journal = *files.GetFile(JournalPath(kFolder));
  // The two write records follow the file record (16 + 37): 54 and 52 bytes.
  Bytes swapped(journal.begin(), journal.begin() + 53);
  swapped.insert(swapped.end(), journal.begin() + 107, journal.begin() + 159);
  swapped.insert(swapped.end(), journal.begin() + 53, journal.begin() + 107);
  swapped.insert(swapped.end(), journal.begin() + 159, journal.end());
  ASSERT_EQ(swapped.size(), journal.size());
  files.SetFile(JournalPath(kFolder), swapped);
  EXPECT_EQ(FinishInterrupted(files, kFolder).outcome, JournalOutcome::kTornRemoved);
  ExpectFolder(files, kSmallFolder);
}

TEST(JournalTest, WriteJournalRefusesWhatItCannotJournal) {
  struct Case {
    const char* name;
    JournalPlan plan;
    const char* refusal;
  } cases[] = {
      {"no file", {{}, {}, {}}, "a journal names 1 to 64 files"},
      {"a path", {{{L"../A.BIN", 6, 6}}, {}, {}}, "a journal cannot name the file \"../A.BIN\""},
      {"a folder",
       {{{L"sub/A.BIN", 6, 6}}, {}, {}},
       "a journal cannot name the file \"sub/A.BIN\""},
      {"a hidden name", {{{L".A", 6, 6}}, {}, {}}, "a journal cannot name the file \".A\""},
      {"twice", {{{L"A.BIN", 6, 6}, {L"A.BIN", 6, 6}}, {}, {}}, "the journal names A.BIN twice"},
      {"no such file",
       {{{L"A.BIN", 6, 6}}, {{1, 0, 1, {}}}, {}},
       "a write names no file of the journal"},
      {"past the end",
       {{{L"A.BIN", 6, 8}}, {{0, 7, 2, {}}}, {}},
       "a write reaches past the end of A.BIN"},
      {"wrapping",
       {{{L"A.BIN", 6, 8}}, {{0, 2, UINT64_MAX, {}}}, {}},
       "a write reaches past the end of A.BIN"},
      {"another length", {{{L"A.BIN", 5, 8}}, {}, {}}, "A.BIN is not as long as the plan says"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    Load(files, kSmallFolder);
    OpenFiles open(files, {{{L"A.BIN", 6, 6}}, {}, {}});
    std::vector<CFile*> pointers(c.plan.files.size(), open.pointers[0]);
    std::wstring refusal;
    EXPECT_FALSE(WriteJournal(files, kFolder, c.plan, pointers, &refusal));
    EXPECT_EQ(WideToUtf8(refusal), c.refusal);
    ExpectFolder(files, kSmallFolder);
  }
  // A journal there already is never written over: it is for FinishInterrupted.
  MemoryFileSystem files;
  Load(files, kSmallFolder);
  files.SetFile(JournalPath(kFolder), {1});
  OpenFiles open(files, SmallRun().plan);
  std::wstring refusal;
  EXPECT_FALSE(WriteJournal(files, kFolder, SmallRun().plan, open.pointers, &refusal));
  EXPECT_EQ(WideToUtf8(refusal), "an unfinished journal is there already");
  EXPECT_EQ(files.GetFile(JournalPath(kFolder)), Bytes({1}));
}

// A complete journal that does not fit the folder (a file gone, or replaced by one of another
// length, as by a game update) writes nothing and stays, for the user to decide.
TEST(JournalTest, AJournalThatDoesNotFitTheFolderWritesNothing) {
  struct Case {
    const char* name;
    std::optional<Bytes> file;  // A.BIN after the run; none: removed
    const char* problem;
  } cases[] = {
      {"missing", std::nullopt, "A.BIN is missing"},
      {"longer", Bytes(11, 0),
       "A.BIN is 11 bytes long, neither as before nor as after the journal's run"},
      {"shorter", Bytes(5, 0),
       "A.BIN is 5 bytes long, neither as before nor as after the journal's run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    Load(files, kSmallFolder);
    PlannedRun run = SmallRun();
    {
      OpenFiles open(files, run.plan);
      WriteJournalOf(files, run, open);
    }
    Bytes journal = *files.GetFile(JournalPath(kFolder));
    if (c.file)
      files.SetFile(PathOf(L"A.BIN"), *c.file);
    else
      files.RemoveFile(PathOf(L"A.BIN"));
    JournalReport report = FinishInterrupted(files, kFolder);
    EXPECT_EQ(report.outcome, JournalOutcome::kUnfit);
    EXPECT_EQ(WideToUtf8(report.problem), c.problem);
    EXPECT_EQ(files.GetFile(PathOf(L"A.BIN")), c.file);
    EXPECT_EQ(files.GetFile(JournalPath(kFolder)), journal);
  }
}

// Every operation a rollback makes, failed in turn: the rollback says so and leaves the journal,
// and the next FinishInterrupted puts everything back.
TEST(JournalTest, AFailedRollbackIsFinishedByTheNextOne) {
  std::mt19937 random(21);
  Folder before = {{L"LINKDATA1.BIN", RandomBytes(random, 70000)},
                   {L"LINKDATA.idx", RandomBytes(random, 640)}};
  PlannedRun run;
  run.plan.files = {{L"LINKDATA1.BIN", 70000, 75000}, {L"LINKDATA.idx", 640, 640}};
  auto add = [&](uint32_t file, uint64_t offset, uint64_t length) {
    run.written.push_back(RandomBytes(random, length));
    run.plan.writes.push_back({file, offset, length, {}});
  };
  add(0, 100, 66000);   // more than one piece of saved bytes
  add(0, 69000, 6000);  // across the old end
  add(1, 32, 32);
  auto carriedOut = [&] {
    MemoryFileSystem files;
    Load(files, before);
    OpenFiles open(files, run.plan);
    WriteJournalOf(files, run, open);
    CarryOut(run, open);
    return files;
  };
  MemoryFileSystem clean = carriedOut();
  FailingFileSystem counting(clean);
  ASSERT_EQ(FinishInterrupted(counting, kFolder).outcome, JournalOutcome::kRolledBack);
  for (int kind = 0; kind < FailingFileSystem::kOperations; ++kind) {
    auto operation = static_cast<CFileException::Operation>(kind);
    for (uint64_t n = 1; n <= counting.Count(operation); ++n) {
      SCOPED_TRACE(testing::Message() << "operation " << kind << " #" << n << " fails");
      MemoryFileSystem files = carriedOut();
      FailingFileSystem failing(files);
      failing.FailAt(operation, n, L"Input/output error");
      JournalReport report = FinishInterrupted(failing, kFolder);
      EXPECT_EQ(report.outcome, JournalOutcome::kFailed);
      EXPECT_EQ(report.error.GetOperation(), operation);
      EXPECT_EQ(report.error.FileName(), failing.FailedFileName());
      // The folder flush is the last step: the journal is gone already, the files are back.
      EXPECT_EQ(FinishInterrupted(files, kFolder).outcome, operation == CFileException::kFlushFolder
                                                               ? JournalOutcome::kNone
                                                               : JournalOutcome::kRolledBack);
      ExpectFolder(files, before);
    }
  }
}

// Every operation of writing the journal, failed in turn: no file of the run is changed, and
// no journal is left to undo anything.
TEST(JournalTest, AFailedJournalLeavesTheFolderAsItWas) {
  std::mt19937 random(7);
  Folder before = {{L"LINKDATA1.BIN", RandomBytes(random, 70000)}};
  PlannedRun run;
  run.plan.files = {{L"LINKDATA1.BIN", 70000, 70000}};
  run.plan.writes = {{0, 0, 70000, {}}};
  MemoryFileSystem clean;
  Load(clean, before);
  FailingFileSystem counting(clean);
  {
    OpenFiles open(counting, run.plan);
    WriteJournalOf(counting, run, open);
  }
  for (int kind = 0; kind < FailingFileSystem::kOperations; ++kind) {
    auto operation = static_cast<CFileException::Operation>(kind);
    for (uint64_t n = 1; n <= counting.Count(operation); ++n) {
      SCOPED_TRACE(testing::Message() << "operation " << kind << " #" << n << " fails");
      MemoryFileSystem files;
      Load(files, before);
      FailingFileSystem failing(files);
      OpenFiles open(failing, run.plan);
      if (operation == CFileException::kOpen && n == 1) continue;  // the run's own open
      failing.FailAt(operation, n, L"No space left on device");
      std::wstring refusal;
      EXPECT_THROW(WriteJournal(failing, kFolder, run.plan, open.pointers, &refusal),
                   CFileException);
      ExpectFolder(files, before);
    }
  }
}

// Against a model: random folders, random runs stopped after any number of their bytes (a crash
// or an I/O error), then rolled back, through the run's files or by the next run.
TEST(JournalTest, RandomRunsStoppedAnywhereRollBackToTheFolderBefore) {
  std::mt19937 random(2026);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    Folder before = RandomFolder(random);
    PlannedRun run = RandomRun(random, before);
    uint64_t total = 0;
    for (const JournalWrite& write : run.plan.writes) total += write.length;
    uint64_t stop = random() % 4 == 0 ? UINT64_MAX : random() % (total + 1);
    MemoryFileSystem files;
    Load(files, before);
    bool byNextRun = random() % 2 == 0;
    {
      OpenFiles open(files, run.plan);
      WriteJournalOf(files, run, open);
      CarryOut(run, open, stop);
      if (!byNextRun) {
        ASSERT_EQ(RollBack(files, kFolder, open.pointers).outcome, JournalOutcome::kRolledBack);
      }
    }
    if (byNextRun) {
      ASSERT_EQ(FinishInterrupted(files, kFolder).outcome, JournalOutcome::kRolledBack);
    }
    ExpectFolder(files, before);
  }
}

// The ranges of neighbouring entries, a few bytes apart, are journaled as one write that saves
// the bytes between them too; ranges further apart stay apart.
TEST(JournalTest, NearbyRangesMakeOneWrite) {
  MemoryFileSystem files;
  files.SetFile(PathOf(L"LINKDATA0.BIN"), Bytes(20000, 7));
  OverlayFileSystem overlay(files);
  {
    CFile archive;
    ASSERT_TRUE(archive.Open(overlay, PathOf(L"LINKDATA0.BIN").c_str(),
                             CFile::kModeReadWrite | CFile::kShareExclusive));
    for (uint64_t at : {100u, 120u, 140u, 15000u}) {
      archive.Seek(static_cast<int64_t>(at), CFile::kBegin);
      archive.Write("abcd", 4);
    }
  }
  JournalPlan plan;
  CFileException error;
  ASSERT_TRUE(PlanJournalFromOverlay(overlay, files, kFolder, {L"LINKDATA0.BIN"}, &plan, &error));
  ASSERT_EQ(plan.writes.size(), 2u);
  EXPECT_EQ(plan.writes[0].offset, 100u);
  EXPECT_EQ(plan.writes[0].length, 44u);
  EXPECT_EQ(plan.writes[1].offset, 15000u);
  EXPECT_EQ(plan.writes[1].length, 4u);
}

}  // namespace
