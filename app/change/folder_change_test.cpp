// The folder change's promise, swept over both of its users, in process through the failing file
// system over an in-memory data folder with the real entry counts:
//   - an I/O error at any operation of a clean change (the install of a patch that mixes every
//     record kind, expansions and new content included; the removal of an install that a later
//     one built on) stops it with a line naming the file, and every file (the receipts too) is as
//     it was: before the first write the change is refused, after it the journal puts every byte
//     back; the change then runs again as a clean one does;
//   - a crash at any operation that changes a file leaves a folder that the next program's first
//     step (finishing the interrupted run) gives back as before, or that holds the whole change.
//
// Each user, operation kind and shard is a test of its own, so that a failure names them and the
// tests spread over the cores: "Install/FolderChangeFailureTest.…/Read_2of4". A native build runs
// every point (but for the removal's reads, seeks and size queries, thousands, 25 spread across). A
// sanitized build, many times slower, runs a fixed sample of each shard's points: the first three
// and the last three of the kind, those within two of the first point whose failure needs the
// journal (found by bisection: the first write), and ten spread evenly.
#include "app/change/folder_change.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>

#include "app/receipts/receipt.h"
#include "app/receipts/receipt_removal.h"
#include "app/run/patch_run.h"
#include "platform/console.h"
#include "platform/failing_file_system.h"
#include "platform/memory_file_system.h"
#include "platform/utf8.h"
#include "tests/fault_patch.h"
#include "tests/fixtures.h"
#include "tests/folder_check.h"

#if defined(LINKPATCH_SANITIZED_BUILD) || defined(__SANITIZE_ADDRESS__)
#define LINKPATCH_SWEEP_SAMPLED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LINKPATCH_SWEEP_SAMPLED 1
#endif
#endif
#ifndef LINKPATCH_SWEEP_SAMPLED
#define LINKPATCH_SWEEP_SAMPLED 0
#endif

namespace {

const wchar_t kFolder[] = L"data";
const wchar_t kPatch[] = L"patch.exe";
const char kUndone[] =
    "An interrupted run was found and undone first: its files are back as they were.\n";

std::wstring PathOf(const std::wstring& name) {
  return std::wstring(kFolder) + L"/" + name;
}

// Every file a change here may touch, copied (the memory file system's own copies would share
// their bytes).
std::unique_ptr<MemoryFileSystem> CopyOf(const MemoryFileSystem& files) {
  auto copy = std::make_unique<MemoryFileSystem>();
  copy->AddFolder(kFolder);
  std::vector<std::wstring> paths = {kPatch, PathOf(kIndexFileName), PathOf(L"linkpatch.journal")};
  for (uint32_t a = 0; a < kArchiveCount; ++a) paths.push_back(PathOf(ArchiveFileName(a)));
  for (uint32_t n = 1; n <= 5; ++n) paths.push_back(PathOf(ReceiptName(n)));
  for (const std::wstring& path : paths)
    if (auto bytes = files.GetFile(path)) copy->SetFile(path, *bytes);
  return copy;
}

FolderBytes FiveFiles(const MemoryFileSystem& files) {
  FolderBytes bytes;
  for (uint32_t a = 0; a < kArchiveCount; ++a)
    bytes.archives[a] = *files.GetFile(PathOf(ArchiveFileName(a)));
  bytes.index = *files.GetFile(PathOf(kIndexFileName));
  return bytes;
}

// The five files and the receipts.
std::map<std::wstring, Bytes> Everything(const MemoryFileSystem& files) {
  std::map<std::wstring, Bytes> all;
  for (uint32_t a = 0; a < kArchiveCount; ++a)
    all[ArchiveFileName(a)] = *files.GetFile(PathOf(ArchiveFileName(a)));
  all[kIndexFileName] = *files.GetFile(PathOf(kIndexFileName));
  for (uint32_t n = 1; n <= 5; ++n)
    if (auto bytes = files.GetFile(PathOf(ReceiptName(n)))) all[ReceiptName(n)] = *bytes;
  return all;
}

Bytes PatchOf(const std::vector<FixtureRecord>& records) {
  Bytes patch(4096, 'S');
  Bytes block = BuildPatchBlock(patch.size(), 1, records);
  patch.insert(patch.end(), block.begin(), block.end());
  return patch;
}

// What a change said: its status (0 done, 1 refused, 2 failed) and its text.
struct Outcome {
  int status = 0;
  std::string text;
};

Outcome Install(FileSystem& files) {
  CapturedConsole console;
  RunSetup setup(files, console);
  setup.folder = kFolder;
  int status = ApplyPatchesFrom(setup, kPatch);
  return {status, WideToUtf8(console.Text())};
}

Outcome RemoveFirst(FileSystem& files) {
  RemovalReport report = RemoveReceipt(files, kFolder, 1);
  return {ExitStatusOf(report.status), report.line};
}

const std::vector<CFileException::Operation> kOnAnOpenFile = {
    CFileException::kRead, CFileException::kWrite, CFileException::kSeek, CFileException::kLength,
    CFileException::kFlush};

std::vector<CFileException::Operation> EveryOperation() {
  std::vector<CFileException::Operation> all;
  for (int op = 0; op < FailingFileSystem::kOperations; ++op)
    all.push_back(static_cast<CFileException::Operation>(op));
  return all;
}

// A user of the folder change, as the sweeps drive it.
class User {
 public:
  virtual ~User() = default;
  virtual const char* Name() const = 0;
  // The folder before the change.
  virtual std::unique_ptr<MemoryFileSystem> Start() const = 0;
  virtual Outcome Change(FileSystem& files) const = 0;
  // Whether a failed change said the journal put its files back (it had begun to write).
  virtual bool PutBack(const Outcome& failed) const = 0;
  // The status and the last line of a change that failed at `line` (" failed on FILE: why").
  virtual void ExpectFailure(const Outcome& failed, const std::string& line) const = 0;
  // Whether the folder is as before the change, and checks that it holds the whole change.
  virtual bool IsBefore(const MemoryFileSystem& files) const = 0;
  virtual void ExpectDone(const MemoryFileSystem& files) const = 0;
  // A failure that leaves the change done (status 0) is one after its commit.
  virtual bool MayFailAfterCommit() const = 0;
  // Every how many points of kind `operation` (of `count`) the I/O-error sweep fails.
  virtual uint64_t Step(CFileException::Operation, uint64_t) const { return 1; }
  // What a clean change says.
  virtual void ExpectClean(const Outcome& clean) const { EXPECT_EQ(clean.status, 0) << clean.text; }

  // The change run again on what a failure left ends as a clean one does.
  void ExpectRecoverable(MemoryFileSystem& files) const {
    ExpectClean(Change(files));
    ExpectDone(files);
  }
  // The operations of kind `operation` a clean change makes.
  uint64_t CleanCount(CFileException::Operation operation) const {
    std::unique_ptr<MemoryFileSystem> files = Start();
    FailingFileSystem counting(*files);
    EXPECT_EQ(Change(counting).status, 0);
    return counting.Count(operation);
  }
};

class InstallUser : public User {
 public:
  InstallUser() {
    DataFolder folder = FaultFolder();
    for (uint32_t a = 0; a < kArchiveCount; ++a) before_.archives[a] = folder.ArchiveBytes(a);
    before_.index = folder.IndexBytes();
    patch_ = PatchOf(FaultRecords(folder));
    std::string dir = MakeTempFolder("change-sweep");
    before_.Write(dir);
    decoded_ = DecodeCompressedEntries(dir);
    RemoveFolder(dir);
    std::unique_ptr<MemoryFileSystem> files = Start();
    reference_ = Install(*files);
    referenceBytes_ = FiveFiles(*files);
  }
  const char* Name() const override { return "Install"; }
  std::unique_ptr<MemoryFileSystem> Start() const override {
    auto files = std::make_unique<MemoryFileSystem>();
    files->AddFolder(kFolder);
    for (uint32_t a = 0; a < kArchiveCount; ++a)
      files->SetFile(PathOf(ArchiveFileName(a)), before_.archives[a]);
    files->SetFile(PathOf(kIndexFileName), before_.index);
    files->SetFile(kPatch, patch_);
    return files;
  }
  Outcome Change(FileSystem& files) const override {
    Outcome outcome = Install(files);
    // A run that first finished an interrupted one says so, then runs as a clean one.
    if (outcome.text.rfind(kUndone, 0) == 0) outcome.text.erase(0, sizeof kUndone - 1);
    return outcome;
  }
  bool PutBack(const Outcome& failed) const override {
    const std::string nothing = "\nNothing was changed.\n";
    return failed.text.size() < nothing.size() ||
           failed.text.substr(failed.text.size() - nothing.size()) != nothing;
  }
  void ExpectFailure(const Outcome& failed, const std::string& line) const override {
    EXPECT_EQ(failed.text.find("Success!"), std::string::npos);
    bool putBack = PutBack(failed);
    std::string ending = line + (putBack ? "\nNothing was changed: every file was put back as it "
                                           "was.\n"
                                         : "\nNothing was changed.\n");
    ASSERT_GE(failed.text.size(), ending.size()) << failed.text;
    EXPECT_EQ(failed.text.substr(failed.text.size() - ending.size()), ending);
    EXPECT_EQ(failed.status, putBack ? kRunFailed : kRunRefused) << failed.text;
  }
  bool IsBefore(const MemoryFileSystem& files) const override {
    return FiveFiles(files) == before_;
  }
  void ExpectDone(const MemoryFileSystem& files) const override {
    EXPECT_EQ(FindLostBytes(before_, referenceBytes_, decoded_, FiveFiles(files)), "");
    EXPECT_EQ(FindInequivalence(before_, referenceBytes_, FiveFiles(files)), "");
  }
  bool MayFailAfterCommit() const override { return false; }
  void ExpectClean(const Outcome& clean) const override {
    EXPECT_EQ(clean.status, kRunSucceeded);
    EXPECT_EQ(clean.text, reference_.text);
  }

 private:
  FolderBytes before_;
  Bytes patch_;
  DecodedEntries decoded_;
  Outcome reference_;
  FolderBytes referenceBytes_;
};

class RemovalUser : public User {
 public:
  RemovalUser() {
    DataFolder folder = FaultFolder();
    clean_.AddFolder(kFolder);
    for (uint32_t a = 0; a < kArchiveCount; ++a)
      clean_.SetFile(PathOf(ArchiveFileName(a)), folder.ArchiveBytes(a));
    clean_.SetFile(PathOf(kIndexFileName), folder.IndexBytes());
    // The first expands an entry and writes inside the copy; the second builds on the copy, and
    // the first is removed from under it.
    const std::vector<FixtureRecord> patches[] = {
        {{1, 10, kKindMotion, PatternBytes(1, 0x8400)},
         {0, 5, kKindWholeEntry,
          PatternBytes(2, static_cast<uint32_t>(folder.archives[0][5].stored.size()))}},
        {{1, 10, kKindMotion, PatternBytes(3, 0x8400)},
         {3, 20, kKindMotion, PatternBytes(4, 0x8400)}}};
    for (const auto& records : patches) {
      clean_.SetFile(kPatch, PatchOf(records));
      EXPECT_EQ(Install(clean_).status, kRunSucceeded);
    }
    before_ = Everything(clean_);
    std::unique_ptr<MemoryFileSystem> removed = CopyOf(clean_);
    EXPECT_EQ(RemoveFirst(*removed).status, 0);
    removed_ = FiveFiles(*removed);
  }
  const char* Name() const override { return "Removal"; }
  std::unique_ptr<MemoryFileSystem> Start() const override { return CopyOf(clean_); }
  Outcome Change(FileSystem& files) const override { return RemoveFirst(files); }
  bool PutBack(const Outcome& failed) const override {
    return failed.text.find("put back") != std::string::npos;
  }
  void ExpectFailure(const Outcome& failed, const std::string&) const override {
    EXPECT_NE(failed.status, 0) << failed.text;
    EXPECT_NE(failed.text.find("Nothing was changed"), std::string::npos) << failed.text;
  }
  bool IsBefore(const MemoryFileSystem& files) const override {
    return Everything(files) == before_;
  }
  void ExpectDone(const MemoryFileSystem& files) const override {
    EXPECT_TRUE(FiveFiles(files) == removed_);
  }
  bool MayFailAfterCommit() const override { return true; }
  // Its reads, seeks and size queries, thousands of them, are sampled 25 times across.
  uint64_t Step(CFileException::Operation operation, uint64_t count) const override {
    bool changes = operation != CFileException::kRead && operation != CFileException::kSeek &&
                   operation != CFileException::kLength;
    return changes ? 1 : std::max<uint64_t>(1, count / 25);
  }

 private:
  MemoryFileSystem clean_;
  std::map<std::wstring, Bytes> before_;
  FolderBytes removed_;
};

const User& UserNamed(const std::string& name) {
  if (name == "Install") {
    static const InstallUser* install = new InstallUser;
    return *install;
  }
  static const RemovalUser* removal = new RemovalUser;
  return *removal;
}

const char* OperationName(CFileException::Operation operation) {
  static const char* const names[] = {"Open",   "Read",        "Write",     "Seek",
                                      "Length", "Flush",       "SetLength", "Remove",
                                      "Rename", "FlushFolder", "SetMode",   "CreateFolder"};
  return names[operation];
}

// One test: a user, an operation kind and a shard of its points (point n is in shard
// (n - 1) % shards).
struct SweepPart {
  std::string user;
  CFileException::Operation operation;
  uint32_t shard;  // from 0
  uint32_t shards;
};

std::string PartName(const testing::TestParamInfo<SweepPart>& info) {
  return std::string(OperationName(info.param.operation)) + "_" +
         std::to_string(info.param.shard + 1) + "of" + std::to_string(info.param.shards);
}

void PrintTo(const SweepPart& part, std::ostream* out) {
  *out << part.user << " " << OperationName(part.operation) << " " << part.shard + 1 << "/"
       << part.shards;
}

// The operations on an open file, made by the hundred, in four shards; the others in one.
std::vector<SweepPart> Parts(const std::string& user,
                             const std::vector<CFileException::Operation>& operations) {
  std::vector<SweepPart> parts;
  for (CFileException::Operation operation : operations) {
    bool many = operation == CFileException::kRead || operation == CFileException::kWrite ||
                operation == CFileException::kSeek || operation == CFileException::kLength ||
                operation == CFileException::kFlush;
    uint32_t shards = many ? 4 : 1;
    for (uint32_t shard = 0; shard < shards; ++shard)
      parts.push_back({user, operation, shard, shards});
  }
  return parts;
}

const std::vector<CFileException::Operation> kChanging = {
    CFileException::kWrite,  CFileException::kFlush,  CFileException::kSetLength,
    CFileException::kRemove, CFileException::kRename, CFileException::kFlushFolder};

// The points 1..count of `part`'s shard: every `step`th natively; under the sanitizers the sample
// the file's comment describes, `firstWrite` the first point whose change had begun to write.
std::vector<uint64_t> Points(uint64_t count, const SweepPart& part, uint64_t step,
                             uint64_t firstWrite) {
  std::set<uint64_t> chosen;
  if (!LINKPATCH_SWEEP_SAMPLED) {
    for (uint64_t n = 1; n <= count; n += step) chosen.insert(n);
  } else {
    for (uint64_t n = 1; n <= 3; ++n) chosen.insert(n);
    for (uint64_t n = count > 2 ? count - 2 : 1; n <= count; ++n) chosen.insert(n);
    for (uint64_t n = firstWrite > 2 ? firstWrite - 2 : 1; n <= firstWrite + 2; ++n)
      chosen.insert(n);
    for (uint64_t i = 1; i <= 10; ++i) chosen.insert(1 + (count - 1) * i / 11);
  }
  std::vector<uint64_t> points;
  for (uint64_t n : chosen)
    if (n >= 1 && n <= count && (n - 1) % part.shards == part.shard) points.push_back(n);
  return points;
}

// The first point in 1..count for which `wrote` holds, by bisection (count + 1 when none does).
template <typename Wrote>
uint64_t FirstWrite(uint64_t count, const Wrote& wrote) {
  if (!LINKPATCH_SWEEP_SAMPLED) return count + 1;  // every point runs anyway
  uint64_t low = 1, high = count + 1;
  while (low < high) {
    uint64_t mid = low + (high - low) / 2;
    if (wrote(mid))
      high = mid;
    else
      low = mid + 1;
  }
  return low;
}

class FolderChangeFailureTest : public testing::TestWithParam<SweepPart> {
 protected:
  Outcome FailAt(const User& user, uint64_t n, std::unique_ptr<MemoryFileSystem>* files,
                 std::string* line) const {
    *files = user.Start();
    FailingFileSystem failing(**files);
    failing.FailAt(GetParam().operation, n, L"Input/output error");
    Outcome failed = user.Change(failing);
    *line = " failed on " + WideToUtf8(failing.FailedFileName()) + ": Input/output error";
    return failed;
  }
};

TEST_P(FolderChangeFailureTest, AnyFailedOperationStopsTheChangeAndLosesNothing) {
  const User& user = UserNamed(GetParam().user);
  uint64_t count = user.CleanCount(GetParam().operation);
  uint64_t firstWrite = FirstWrite(count, [&](uint64_t n) {
    std::unique_ptr<MemoryFileSystem> files;
    std::string line;
    Outcome failed = FailAt(user, n, &files, &line);
    return failed.status != 0 && user.PutBack(failed);
  });
  uint64_t step = user.Step(GetParam().operation, count);
  for (uint64_t n : Points(count, GetParam(), step, firstWrite)) {
    SCOPED_TRACE(testing::Message() << user.Name() << ", " << OperationName(GetParam().operation)
                                    << " #" << n << " of " << count);
    std::unique_ptr<MemoryFileSystem> files;
    std::string line;
    Outcome failed = FailAt(user, n, &files, &line);
    if (failed.status == 0) {  // a failure in the clean-up after the commit
      EXPECT_TRUE(user.MayFailAfterCommit()) << failed.text;
      user.ExpectDone(*files);
      continue;
    }
    user.ExpectFailure(failed, line);
    EXPECT_TRUE(user.IsBefore(*files)) << failed.text;
    EXPECT_FALSE(files->GetFile(PathOf(L"linkpatch.journal")));
    user.ExpectRecoverable(*files);
  }
}

class FolderChangeCrashTest : public testing::TestWithParam<SweepPart> {};

TEST_P(FolderChangeCrashTest, AChangeStoppedAnywhereIsUndoneWholeOrIsWhole) {
  const User& user = UserNamed(GetParam().user);
  uint64_t count = user.CleanCount(GetParam().operation);
  // Stops the change at point `n`; the folder as it was left, and the finish of the next program.
  auto crashAt = [&](uint64_t n, std::unique_ptr<MemoryFileSystem>* files) {
    *files = user.Start();
    FailingFileSystem crashing(**files);
    crashing.CrashAt(GetParam().operation, n);
    bool crashed = false;
    try {
      user.Change(crashing);
    } catch (const FailingFileSystem::Crash&) {
      crashed = true;
    }
    EXPECT_TRUE(crashed);
    FolderChange next(**files, kFolder);
    std::wstring why;
    return next.FinishInterrupted({}, &why);
  };
  uint64_t firstWrite = FirstWrite(count, [&](uint64_t n) {
    std::unique_ptr<MemoryFileSystem> files;
    return crashAt(n, &files) == InterruptedRun::kUndone;
  });
  for (uint64_t n : Points(count, GetParam(), 1, firstWrite)) {
    SCOPED_TRACE(testing::Message() << user.Name() << ", " << OperationName(GetParam().operation)
                                    << " #" << n << " of " << count);
    std::unique_ptr<MemoryFileSystem> files;
    InterruptedRun finished = crashAt(n, &files);
    ASSERT_NE(finished, InterruptedRun::kLeft);
    if (finished == InterruptedRun::kNone && !user.IsBefore(*files)) {
      user.ExpectDone(*files);  // stopped after the commit: the change is whole
      continue;
    }
    EXPECT_TRUE(user.IsBefore(*files));
    user.ExpectRecoverable(*files);
  }
}

INSTANTIATE_TEST_SUITE_P(Install, FolderChangeFailureTest,
                         testing::ValuesIn(Parts("Install", kOnAnOpenFile)), PartName);
INSTANTIATE_TEST_SUITE_P(Removal, FolderChangeFailureTest,
                         testing::ValuesIn(Parts("Removal", EveryOperation())), PartName);
INSTANTIATE_TEST_SUITE_P(Install, FolderChangeCrashTest,
                         testing::ValuesIn(Parts("Install", kChanging)), PartName);
INSTANTIATE_TEST_SUITE_P(Removal, FolderChangeCrashTest,
                         testing::ValuesIn(Parts("Removal", kChanging)), PartName);

}  // namespace
