// The patcher's peak memory does not grow with a payload's length nor with the number of records:
// the built patcher is run on folders with the real entry counts and its peak resident set, as
// the kernel reports it to wait4() of a small probe process, is compared across sizes.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures.h"
#include "tests/patcher_runner.h"
#include "tests/streamed_folder.h"

namespace {

constexpr long kMiB = 1024;  // in the KiB that ru_maxrss counts
// How far two runs that differ only in payload length or record count may differ.
constexpr long kSameFootprint = 4 * kMiB;
#ifndef LINKPATCH_SANITIZED_BUILD
constexpr long kPeakBound = 32 * kMiB;
#else
// Sanitizer builds add their runtime, shadow memory and quarantine (about 6 MiB here): the bound
// is relaxed for them, the comparison across sizes is not.
constexpr long kPeakBound = 64 * kMiB;
#endif

constexpr uint32_t kLargeArchive = 1, kLargeEntry = 7;

// A folder with the base layout's entry counts, small plain entries, and entry kLargeEntry of
// kLargeArchive holding `largeLength` zero bytes (a hole) when nonzero.
StreamedFolder WriteFolder(const std::string& dir, uint32_t largeLength) {
  StreamedFolder folder(dir);
  EntryCounts counts = ExpectedEntryCounts(1);
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    for (uint32_t n = 0; n < counts[a]; ++n) {
      if (largeLength && a == kLargeArchive && n == kLargeEntry)
        folder.AddZeros(a, largeLength);
      else
        folder.AddPlain(a, PatternBytes(a * 100000 + n, 8 + n % 40));
    }
  }
  folder.Finish();
  return folder;
}

size_t CountOf(const std::string& text, const std::string& word) {
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempFolder("memory"); }
  void TearDown() override { RemoveFolder(dir_); }

  // Runs the patch and returns the patcher's peak resident set in KiB, after checking that
  // `records` records were written.
  long RunAndMeasure(size_t records) {
    RunResult run = RunMeasured(LINKPATCH_PEAK_RSS, PatchPath(), {}, dir_);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(CountOf(run.output, "Done\n"), records);
    EXPECT_NE(run.output.find("Success!"), std::string::npos);
    EXPECT_GT(run.peakRssKiB, 0);
    return run.peakRssKiB;
  }

  // One whole-entry record writing `length` zero bytes over the large entry.
  long RunLargePayload(uint32_t length) {
    WriteFolder(dir_, length);
    StreamedPatch patch(PatcherStubPath(), PatchPath());
    patch.AddZeroRecord(kLargeArchive, kLargeEntry, kKindWholeEntry, length);
    patch.Finish(1);
    return RunAndMeasure(1);
  }

  // `count` whole-entry records over the first entries of archive 3.
  long RunManyRecords(uint32_t count) {
    StreamedFolder folder = WriteFolder(dir_, 0);
    StreamedPatch patch(PatcherStubPath(), PatchPath());
    for (uint32_t n = 0; n < count; ++n) {
      Bytes payload = PatternBytes(n + 7, static_cast<uint32_t>(folder.Entry(3, n).storedSize));
      patch.AddRecord(3, n, kKindWholeEntry, payload.data(), static_cast<uint32_t>(payload.size()));
    }
    patch.Finish(1);
    return RunAndMeasure(count);
  }

  static void ExpectUnderBound(long peakKiB) { EXPECT_LT(peakKiB, kPeakBound); }

  std::string PatchPath() const { return dir_ + "/patch.exe"; }
  std::string dir_;
};

TEST_F(MemoryTest, PeakDoesNotGrowWithPayloadLength) {
  long small = RunLargePayload(64u << 20);
  long large = RunLargePayload(256u << 20);
  RecordProperty("peak_kib_64mib", static_cast<int>(small));
  RecordProperty("peak_kib_256mib", static_cast<int>(large));
  ExpectUnderBound(large);
  EXPECT_LT(large, small + kSameFootprint) << "64 MiB: " << small << " KiB, 256 MiB: " << large;
}

TEST_F(MemoryTest, PeakDoesNotGrowWithRecordCount) {
  long few = RunManyRecords(10);
  long many = RunManyRecords(10000);
  RecordProperty("peak_kib_10_records", static_cast<int>(few));
  RecordProperty("peak_kib_10000_records", static_cast<int>(many));
  ExpectUnderBound(many);
  EXPECT_LT(many, few + kSameFootprint) << "10 records: " << few << " KiB, 10000: " << many;
}

}  // namespace
