// Crashes, I/O errors and a second patcher: the built patcher run under strace on a full-size
// data folder, with a patch that mixes records of every kind, expands three compressed entries
// and gives three entries new content, one by a delta. After every fault the folder must still
// hold every byte, and running the patch again must leave it as one uninterrupted run does. The
// sweeps over every call of a clean run are split into tests by call and shard
// (tests/fault_sweep.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "tests/fault_patch.h"
#include "tests/fault_sweep.h"
#include "tests/fixtures.h"
#include "tests/folder_check.h"
#include "tests/patcher_runner.h"
#include "tests/syscall_trace.h"

namespace {

// Every system call that can change a file's bytes or its name.
const std::vector<std::string> kFileChangingCalls = {
    "write",     "pwrite64",  "writev",   "pwritev",   "pwritev2",        "fsync",
    "fdatasync", "ftruncate", "truncate", "fallocate", "sync_file_range", "rename",
    "renameat",  "renameat2", "unlink",   "unlinkat",  "copy_file_range", "sendfile"};

bool IsWrite(const std::string& call) {
  return call == "write" || call == "pwrite64";
}

class FaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    beforeDir_ = new std::string(MakeTempFolder("fault-before"));
    runDir_ = new std::string(MakeTempFolder("fault-run"));
    patchDir_ = new std::string(MakeTempFolder("fault-patch"));
    DataFolder folder = FaultFolder();
    folder.Write(*beforeDir_);
    before_ = new FolderBytes(FolderBytes::Read(*beforeDir_));
    uint64_t stubLength = ReadFileBytes(PatcherStubPath()).size();
    WritePatchExecutable(PatcherStubPath(), PatchPath(),
                         BuildPatchBlock(stubLength, 1, FaultRecords(folder)));
    before_->Write(*runDir_);
    RunResult run = RunPatcher(PatchPath(), *runDir_);
    referenceOutput_ = new std::string(run.output);
    reference_ = new FolderBytes(FolderBytes::Read(*runDir_));
  }
  static void TearDownTestSuite() {
    for (std::string* dir : {beforeDir_, runDir_, patchDir_}) RemoveFolder(*dir);
  }

  void SetUp() override {
    ASSERT_NE(referenceOutput_->find("Success!\n"), std::string::npos) << *referenceOutput_;
    ASSERT_EQ(ChangedIndexRecords(), 6u)
        << "the patch must expand three entries and give three new content";
    Restore();
  }

  static size_t ChangedIndexRecords() {
    size_t changed = 0;
    for (size_t at = 0; at < before_->index.size(); at += 32)
      changed += !std::equal(before_->index.begin() + at, before_->index.begin() + at + 32,
                             reference_->index.begin() + at);
    return changed;
  }

  static std::string PatchPath() { return *patchDir_ + "/patch.exe"; }
  // The run folder as it was before any run.
  static void Restore() { before_->Write(*runDir_); }
  static bool InRunFolder(const std::string& path) { return path.rfind(*runDir_ + "/", 0) == 0; }

  // The calls of `syscalls` of a clean run that act on the data folder or, with `withPatch`, on
  // the patch executable.
  static std::vector<SyscallPoint> CallsOnFiles(const std::vector<std::string>& syscalls,
                                                bool withPatch) {
    std::vector<SyscallPoint> points;
    for (SyscallPoint& point : TraceSyscalls(PatchPath(), *runDir_, syscalls)) {
      if (InRunFolder(point.path) || (withPatch && point.path == PatchPath()))
        points.push_back(point);
    }
    Restore();
    return points;
  }

  // The points of a clean run that `part` fails; its whole kind must have at least
  // `part.atLeast`. The writes are traced too: they place the sample.
  static std::vector<SyscallPoint> PointsOf(const SweepPart& part, bool withPatch) {
    std::vector<std::string> traced = part.calls;
    for (const char* write : {"write", "pwrite64"})
      if (std::find(traced.begin(), traced.end(), write) == traced.end()) traced.push_back(write);
    std::vector<SyscallPoint> calls = CallsOnFiles(traced, withPatch);
    size_t whole = KindPoints(calls, part);
    EXPECT_GE(whole, part.atLeast) << "fewer " << part.kind << " calls than a clean run makes";
    std::vector<SyscallPoint> points = SweepPoints(calls, part);
    printf("[  sweep   ] %zu of the %zu %s calls of a clean run%s\n", points.size(), whole,
           part.kind.c_str(), kSampledSweeps ? ", of the sanitizers' sample" : "");
    return points;
  }

  static std::string Describe(const SyscallPoint& point) {
    return point.name + " #" + std::to_string(point.occurrence) + " on " + BaseName(point.path);
  }

  static std::string* beforeDir_;
  static std::string* runDir_;
  static std::string* patchDir_;
  static FolderBytes* before_;
  static FolderBytes* reference_;
  static std::string* referenceOutput_;
};

std::string* FaultTest::beforeDir_;
std::string* FaultTest::runDir_;
std::string* FaultTest::patchDir_;
FolderBytes* FaultTest::before_;
FolderBytes* FaultTest::reference_;
std::string* FaultTest::referenceOutput_;

// The last complete line of `output`, without a "Processing patch" line's prefix.
std::string LastLineMessage(const std::string& output) {
  size_t end = output.rfind('\n');
  if (end == std::string::npos) return "";
  size_t start = output.rfind('\n', end - 1);
  std::string line = output.substr(start == std::string::npos ? 0 : start + 1, end - start - 1);
  if (line.rfind("Processing patch", 0) == 0) line = line.substr(line.find('\t') + 1);
  return line;
}

// The line that names the error which stopped a run, and what the run said after it: that
// nothing was changed (an error before the first write), or that its journal put every file back
// (an error after it).
struct Stop {
  std::string message;
  bool nothingChanged = false;
  bool rolledBack = false;
};

Stop StopOf(const std::string& output) {
  std::string last = LastLineMessage(output);
  bool nothing = last == "Nothing was changed.";
  bool rolledBack = last == "Nothing was changed: every file was put back as it was.";
  if (!nothing && !rolledBack) return {last, false, false};
  size_t end = output.rfind('\n');
  return {LastLineMessage(output.substr(0, output.rfind('\n', end - 1) + 1)), nothing, rolledBack};
}

class KillSweep : public FaultTest, public ::testing::WithParamInterface<SweepPart> {};
INSTANTIATE_TEST_SUITE_P(FaultTest, KillSweep,
                         ::testing::ValuesIn(SweepParts("file_change", kFileChangingCalls, 4, 15)),
                         SweepPartName);

TEST_P(KillSweep, KilledAtAnyFileChangeThenRunAgainEndsAsOneRun) {
  for (const SyscallPoint& point : PointsOf(GetParam(), false)) {
    SCOPED_TRACE("killed at " + Describe(point));
    Restore();
    RunResult killed = RunInjected(
        PatchPath(), *runDir_,
        point.name + ":error=EIO:signal=SIGKILL:when=" + std::to_string(point.occurrence));
    EXPECT_EQ(killed.exitStatus, -1) << killed.output;
    EXPECT_EQ(killed.output.find("Success!"), std::string::npos);
    // The rerun puts back what the killed one changed (when its journal was whole), then runs
    // as a clean run does: all five files byte for byte as after one uninterrupted run.
    RunResult again = RunPatcher(PatchPath(), *runDir_);
    const std::string undone =
        "An interrupted run was found and undone first: its files are back as they were.\n";
    std::string output = again.output;
    if (output.rfind(undone, 0) == 0) output.erase(0, undone.size());
    EXPECT_EQ(output, *referenceOutput_);
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_EQ(FolderBytes::Read(*runDir_), *reference_);
  }
}

// A run killed after its journal is whole, at every write to an archive or the index: the
// authors' tool's verify finds the journal and puts all five files back byte for byte, before it
// judges the folder.
TEST_F(FaultTest, VerifyPutsBackWhatAKilledRunChanged) {
  std::vector<SyscallPoint> points = CallsOnFiles(kFileChangingCalls, false);
  size_t tried = 0;
  for (const SyscallPoint& point : points) {
    if (!IsWrite(point.name) || point.path.find("LINKDATA") == std::string::npos) continue;
    SCOPED_TRACE("killed at " + Describe(point));
    Restore();
    RunResult killed = RunInjected(
        PatchPath(), *runDir_,
        point.name + ":error=EIO:signal=SIGKILL:when=" + std::to_string(point.occurrence));
    EXPECT_EQ(killed.exitStatus, -1) << killed.output;
    RunResult verify = RunNativeProgram(LINKPATCH_TOOL, {"verify", *runDir_}, *runDir_);
    EXPECT_EQ(verify.output.rfind(*runDir_ + ": an interrupted patch run was undone first", 0), 0u)
        << verify.output;
    EXPECT_EQ(verify.exitStatus, 0) << verify.output;
    EXPECT_EQ(FolderBytes::Read(*runDir_), *before_);
    ++tried;
  }
  EXPECT_GE(tried, 3u);
}

// The operations an I/O error can hit on an open file, each its own tests: reads and writes are
// positioned (pread64, pwrite64), so a clean run makes no seek to fail.
class IoErrorSweep : public FaultTest, public ::testing::WithParamInterface<SweepPart> {};
INSTANTIATE_TEST_SUITE_P(FaultTest, IoErrorSweep,
                         ::testing::ValuesIn(SweepParts("read", {"read", "pread64"}, 3, 40) +
                                             SweepParts("write", {"write", "pwrite64"}, 2, 15) +
                                             SweepParts("fdatasync", {"fdatasync"}, 1, 2)),
                         SweepPartName);

TEST_P(IoErrorSweep, AnyFailedReadWriteSeekOrFlushStopsTheRunAndLosesNothing) {
  for (const SyscallPoint& point : PointsOf(GetParam(), true)) {
    std::string error = IsWrite(point.name) ? "ENOSPC" : "EIO";
    SCOPED_TRACE(error + " at " + Describe(point));
    Restore();
    RunResult failed =
        RunInjected(PatchPath(), *runDir_,
                    point.name + ":error=" + error + ":when=" + std::to_string(point.occurrence));
    Stop stop = StopOf(failed.output);
    EXPECT_EQ(failed.exitStatus, stop.nothingChanged ? 1 : 2) << failed.output;
    EXPECT_EQ(failed.output.find("Success!"), std::string::npos);
    EXPECT_NE(stop.message.find(BaseName(point.path)), std::string::npos) << failed.output;
    EXPECT_EQ(failed.output.substr(failed.output.size() - 16), "Press Any Key...");
    EXPECT_TRUE(stop.nothingChanged || stop.rolledBack) << failed.output;
    EXPECT_EQ(FolderBytes::Read(*runDir_), *before_);

    RunResult again = RunPatcher(PatchPath(), *runDir_);
    EXPECT_EQ(again.output, *referenceOutput_);
    EXPECT_EQ(FolderBytes::Read(*runDir_), *reference_);
  }
}

// A size query that fails while a file is opened refuses that file: the run ends before any
// record when it is the patch, an archive or the index held with the first. One on an open file
// stops the run like any other I/O error, with every file byte for byte as before.
class SizeQuerySweep : public FaultTest, public ::testing::WithParamInterface<SweepPart> {};
INSTANTIATE_TEST_SUITE_P(FaultTest, SizeQuerySweep,
                         ::testing::ValuesIn(SweepParts("size_query", {"fstat", "newfstatat"}, 4,
                                                        10)),
                         SweepPartName);

TEST_P(SizeQuerySweep, FailedSizeQueryRefusesTheFileOrStopsTheRun) {
  DecodedEntries decoded = DecodeCompressedEntries(*beforeDir_);
  for (const SyscallPoint& point : PointsOf(GetParam(), true)) {
    SCOPED_TRACE("EIO at " + Describe(point));
    Restore();
    RunResult failed = RunInjected(
        PatchPath(), *runDir_, point.name + ":error=EIO:when=" + std::to_string(point.occurrence));
    Stop stop = StopOf(failed.output);
    if (stop.message.rfind("Can't open ", 0) == 0) {
      EXPECT_EQ(failed.exitStatus, 1);
      EXPECT_EQ(FolderBytes::Read(*runDir_), *before_);
    } else {
      EXPECT_EQ(failed.exitStatus, stop.nothingChanged ? 1 : 2) << failed.output;
      EXPECT_NE(stop.message.find("failed on " + BaseName(point.path)), std::string::npos)
          << failed.output;
      EXPECT_TRUE(stop.nothingChanged || stop.rolledBack) << failed.output;
      EXPECT_EQ(FolderBytes::Read(*runDir_), *before_);
    }
    EXPECT_EQ(FindLostBytes(*before_, *reference_, decoded, FolderBytes::Read(*runDir_)), "");

    RunResult again = RunPatcher(PatchPath(), *runDir_);
    EXPECT_EQ(again.output, *referenceOutput_);
    EXPECT_EQ(FolderBytes::Read(*runDir_), *reference_);
  }
}

// Waits until the process strace started is inside a write() to `fileName` and returns its pid;
// -1 if strace ended first or kProgramBoundSeconds passed (a test failure saying so).
int WaitForWriteTo(int stracePid, const std::string& fileName) {
  std::string proc = "/proc/" + std::to_string(stracePid);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kProgramBoundSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int tracee = -1;
    std::ifstream(proc + "/task/" + std::to_string(stracePid) + "/children") >> tracee;
    if (tracee > 0) {
      std::string tproc = "/proc/" + std::to_string(tracee);
      long number = -1;
      std::string fd;
      std::ifstream(tproc + "/syscall") >> number >> fd;
      char target[4096];
      ssize_t length = -1;
      if ((number == SYS_write || number == SYS_pwrite64) && fd.rfind("0x", 0) == 0)
        length = readlink((tproc + "/fd/" + std::to_string(std::stoul(fd, nullptr, 16))).c_str(),
                          target, sizeof target);
      if (length > 0 && BaseName(std::string(target, static_cast<size_t>(length))) == fileName)
        return tracee;
    } else if (access(proc.c_str(), F_OK) != 0) {
      ADD_FAILURE() << "strace ended before the patcher wrote to " << fileName;
      return -1;
    }
    usleep(1000);
  }
  ADD_FAILURE() << "the patcher under strace did not reach its write to " << fileName << " within "
                << kProgramBoundSeconds << " s";
  return -1;
}

// A player who starts the patcher twice: the second start must not touch the folder while the
// first is held between the writes of an expansion (the copy appended, the index record not yet).
// strace holds the first inside its index write for longer than any run (the second waits out
// the held archive for a few seconds first); once the second has ended, strace is killed, which
// lets the first go on (a tracee whose tracer dies is detached), and as this process is a
// subreaper the first then ends as its child. A fixed delay raced the second's wait.
TEST_F(FaultTest, SecondPatcherIsRefusedWhileTheFirstWorks) {
  std::vector<SyscallPoint> points = CallsOnFiles({"write", "pwrite64"}, false);
  auto indexWrite = std::find_if(points.begin(), points.end(), [](const SyscallPoint& point) {
    return BaseName(point.path) == "LINKDATA.idx";
  });
  ASSERT_NE(indexWrite, points.end());
  struct Subreaper {
    Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } subreaper;
  BackgroundProgram strace(
      "strace",
      StraceArguments({"-o", "/dev/null", "-e", "trace=" + indexWrite->name, "-e",
                       "inject=" + indexWrite->name + ":delay_enter=" +
                           std::to_string(uint64_t{kProgramBoundSeconds} * 1000000) +
                           ":when=" + std::to_string(indexWrite->occurrence)},
                      PatchPath()),
      *runDir_, /*useRunner=*/false);
  strace.Write("\n");
  int first = WaitForWriteTo(strace.Pid(), "LINKDATA.idx");
  ASSERT_GT(first, 0);

  RunResult second = RunPatcher(PatchPath(), *runDir_);
  EXPECT_EQ(second.output, "Can't open LINKDATA0.BIN\nPress Any Key...");
  EXPECT_EQ(second.exitStatus, 1);

  kill(strace.Pid(), SIGKILL);
  RunResult run = strace.Finish();  // the first's output: it ends when the first does
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kProgramBoundSeconds);
  pid_t done;
  while ((done = waitpid(first, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    usleep(1000);
  if (done == 0) {
    kill(first, SIGKILL);
    waitpid(first, &status, 0);
  }
  ASSERT_EQ(done, first) << "the first patcher did not end within " << kProgramBoundSeconds
                         << " s once strace let it go";
  EXPECT_EQ(run.output, *referenceOutput_);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  FolderBytes after = FolderBytes::Read(*runDir_);
  for (uint32_t a = 0; a < kArchiveCount; ++a)
    EXPECT_EQ(after.archives[a], reference_->archives[a]);
  EXPECT_EQ(after.index, reference_->index);
}

}  // namespace
