// The patcher's peak memory does not grow with a payload's length nor with the number of records,
// and neither the patcher's nor the tool's grows with what an entry's header claims; the tool's
// make does not grow with its payloads. The built programs are run on folders with the real entry
// counts and their peak resident set, as the kernel reports it to wait4() of a small probe
// process, is compared across sizes and with a bound.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/patch/check_section.h"
#include "archive/motion_locator.h"
#include "platform/endian.h"
#include "tests/fixtures.h"
#include "tests/patcher_runner.h"
#include "tests/streamed_folder.h"

namespace {

constexpr long kMiB = 1024;  // in the KiB that ru_maxrss counts
// How far two runs that differ only in payload length or record count may differ.
constexpr long kSameFootprint = 4 * kMiB;
// How far a run of 10,000 records may be above one of 10: the run keeps a few small things per
// record (its report, the plan's overlay pieces, the table), about 220 bytes natively (2.2 MiB
// measured). AddressSanitizer's allocator adds a header and a redzone to every allocation, which
// about doubles that (3.5 to 4.4 MiB measured): the bound is relaxed there, not natively.
#ifndef LINKPATCH_SANITIZED_BUILD
constexpr long kRecordsFootprint = 4 * kMiB;
#else
constexpr long kRecordsFootprint = 8 * kMiB;
#endif
#ifndef LINKPATCH_SANITIZED_BUILD
constexpr long kPeakBound = 32 * kMiB;
constexpr long kToolPeakBound = 64 * kMiB;
#else
// Sanitizer builds add their runtime and shadow memory (about 6 MiB here): the bound
// is relaxed for them, the comparison across sizes is not.
constexpr long kPeakBound = 64 * kMiB;
constexpr long kToolPeakBound = 128 * kMiB;
#endif
// Far above any of these runs' processor time, far below what the runs took when memory followed
// claims (sanitizer builds run the tool about ten times slower). Processor time, not the wall
// clock's, which a loaded machine stretches by any factor.
#ifndef LINKPATCH_SANITIZED_BUILD
constexpr double kHangSeconds = 45;
#else
constexpr double kHangSeconds = 180;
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
  void SetUp() override {
    dir_ = MakeTempFolder("memory");
#ifdef LINKPATCH_SANITIZED_BUILD
    // The runs measured here go without the sanitizer's quarantine, which keeps every freed
    // block resident (up to 256 MiB): what a run frees would count as held. Every other suite
    // keeps it.
    const char* options = getenv("ASAN_OPTIONS");
    std::string all = options ? options : "";
    if (all.find("quarantine_size_mb=0") == std::string::npos)
      setenv("ASAN_OPTIONS", (all + ":quarantine_size_mb=0").c_str(), 1);
#endif
  }
  void TearDown() override {
    RemoveFolder(dir_);
  }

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

  static void ExpectUnderBound(long peakKiB) {
    EXPECT_LT(peakKiB, kPeakBound);
  }

  // The tool's run with `arguments`, measured, its standard error kept in `*errors`.
  RunResult Tool(const std::vector<std::string>& arguments, std::string* errors) {
    std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" 2>errors.txt", LINKPATCH_TOOL};
    words.insert(words.end(), arguments.begin(), arguments.end());
    RunResult run = RunMeasured(LINKPATCH_PEAK_RSS, "/bin/sh", words, dir_, "", false);
    EXPECT_LT(run.userSeconds + run.systemSeconds, kHangSeconds) << "the tool's processor time";
    std::ifstream in(dir_ + "/errors.txt");
    errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_GT(run.peakRssKiB, 0);
    EXPECT_LT(run.peakRssKiB, kToolPeakBound) << errors->substr(0, 1000);
    return run;
  }

  std::string PatchPath() const {
    return dir_ + "/patch.exe";
  }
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
  EXPECT_LT(many, few + kRecordsFootprint) << "10 records: " << few << " KiB, 10000: " << many;
}

// A compressed entry of one chunk whose header and record claim kClaimedSize bytes, while its
// zlib stream really holds kRealBytes: the chunk fails once those are out. When memory followed
// the claim, the patcher and the tool each took 2 GiB and many seconds before refusing it. Its
// content starts as a motion container's, so that a motion record gets as far as expanding it.
constexpr uint32_t kClaimedSize = 0x80000000, kRealBytes = 2u << 20;

Bytes FalseClaimEntry() {
  Bytes content = PatternBytes(77, kRealBytes);
  WriteU32LE(content.data(), 3);
  WriteU32LE(content.data() + 4, kMotionPart0Bytes);
  WriteU32LE(content.data() + 8, kMotionPart1Bytes);
  uLongf length = compressBound(content.size());
  Bytes stream(length);
  compress2(stream.data(), &length, content.data(), content.size(), 1);
  Bytes stored(128, 0);
  WriteU32LE(stored.data(), kClaimedSize);
  WriteU32LE(stored.data() + 4, 1);
  WriteU32LE(stored.data() + 12, static_cast<uint32_t>(4 + length));
  stored.resize(128 + 4);
  stored.insert(stored.end(), stream.begin(), stream.begin() + length);
  return stored;
}

TEST_F(MemoryTest, FalseDecodedSizeCostsOnlyTheRealBytes) {
  StreamedFolder folder(dir_);
  EntryCounts counts = ExpectedEntryCounts(1);
  Bytes claim = FalseClaimEntry();
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    for (uint32_t n = 0; n < counts[a]; ++n) {
      if (a == kLargeArchive && n == kLargeEntry)
        folder.AddEntry(a, claim.data(), static_cast<uint32_t>(claim.size()), kClaimedSize, true);
      else
        folder.AddPlain(a, PatternBytes(a * 100000 + n, 8 + n % 40));
    }
  }
  folder.Finish();
  StreamedPatch patch(PatcherStubPath(), PatchPath());
  patch.AddZeroRecord(kLargeArchive, kLargeEntry, kKindMotion, kMotionBlockSize);
  patch.Finish(1);

  RunResult run = RunMeasured(LINKPATCH_PEAK_RSS, PatchPath(), {}, dir_);
  EXPECT_NE(run.output.find("Can't expand motion data"), std::string::npos) << run.output;
  EXPECT_LT(run.userSeconds + run.systemSeconds, kHangSeconds) << "the patcher's processor time";
  ExpectUnderBound(run.peakRssKiB);

  std::string errors;
  RunResult extract =
      Tool({"extract", ".", "1", std::to_string(kLargeEntry), "-o", "x.bin"}, &errors);
  EXPECT_EQ(extract.exitStatus, 2);
  EXPECT_NE(errors.find("cannot be read or decoded"), std::string::npos) << errors;
  RunResult list = Tool({"list", ".", "1"}, &errors);
  EXPECT_EQ(list.exitStatus, 0) << errors;
}

// A manifest of 130,000 motion lines: 4.4 GB of payloads, refused from their lengths alone.
TEST_F(MemoryTest, MakeRefusesAHugeManifestFromItsLengths) {
  WriteFileBytes(dir_ + "/a.bin", PatternBytes(1, kMotionBlockSize));
  EntryCounts counts = ExpectedEntryCounts(1);
  {
    std::ofstream manifest(dir_ + "/patch.txt");
    for (uint32_t line = 0; line < 130000; ++line)
      manifest << line % kArchiveCount << " " << line / kArchiveCount % counts[line % kArchiveCount]
               << " motion a.bin\n";
  }
  std::string errors;
  RunResult make = Tool({"make", "-o", "p.exe", "--stub", PatcherStubPath(), "patch.txt"}, &errors);
  EXPECT_EQ(make.exitStatus, 2);
  EXPECT_NE(errors.find("p.exe: the patch would be 4 GiB or more"), std::string::npos)
      << errors.substr(errors.size() > 1000 ? errors.size() - 1000 : 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/p.exe"));
}

// Payloads are copied in pieces: a 256 MiB payload costs what a small one does.
TEST_F(MemoryTest, MakePeakDoesNotGrowWithPayloadLength) {
  std::ofstream(dir_ + "/big.bin").close();
  long peaks[2];
  const uint32_t lengths[2] = {1u << 20, 256u << 20};
  for (int i = 0; i < 2; ++i) {
    std::filesystem::resize_file(dir_ + "/big.bin", lengths[i]);  // a hole, read as zeros
    std::ofstream(dir_ + "/patch.txt") << "1 7 entry big.bin\n";
    std::string errors;
    RunResult make =
        Tool({"make", "-o", "p.exe", "--stub", PatcherStubPath(), "patch.txt"}, &errors);
    EXPECT_EQ(make.exitStatus, 0) << errors;
    EXPECT_EQ(std::filesystem::file_size(dir_ + "/p.exe"),
              std::filesystem::file_size(PatcherStubPath()) + lengths[i] + kRecordBytes +
                  CheckSectionLength(1, false) + kCheckFooterBytes + kTrailerBytes);
    peaks[i] = make.peakRssKiB;
  }
  EXPECT_LT(peaks[1], peaks[0] + kSameFootprint) << peaks[0] << " KiB, " << peaks[1] << " KiB";
}

// The folders ORIGINAL ("original") and EDITED ("edited") with the base layout's entry counts and
// small plain entries, but for entries 1 to `count` of archive 3, which `add` adds to each side
// (0 ORIGINAL, 1 EDITED).
void WriteFolderPair(const std::string& dir, uint32_t count,
                     const std::function<void(StreamedFolder*, uint32_t side, uint32_t n)>& add) {
  EntryCounts counts = ExpectedEntryCounts(1);
  for (uint32_t side = 0; side < 2; ++side) {
    std::string folder = dir + (side ? "/edited" : "/original");
    std::filesystem::create_directories(folder);
    StreamedFolder streamed(folder);
    for (uint32_t a = 0; a < kArchiveCount; ++a) {
      for (uint32_t n = 0; n < counts[a]; ++n) {
        // Not entry 0, which starts the section: a compressed one is never expanded.
        if (a == 3 && n >= 1 && n <= count)
          add(&streamed, side, n);
        else
          streamed.AddPlain(a, PatternBytes(a * 100000 + n, 8 + n % 40));
      }
    }
    streamed.Finish();
  }
}

// diff holds an entry of each folder at a time, and its patch's draft and dry run stay on disk:
// 24 changed entries of 4 MiB (a 96 MiB patch) cost what 2 do.
TEST_F(MemoryTest, DiffPeakDoesNotGrowWithTheChange) {
  constexpr uint32_t kChangedLength = 4u << 20;
  long peaks[2];
  const uint32_t changed[2] = {2, 24};
  for (int i = 0; i < 2; ++i) {
    WriteFolderPair(dir_, changed[i], [](StreamedFolder* folder, uint32_t side, uint32_t n) {
      folder->AddPlain(3, PatternBytes(side * 1000 + n, kChangedLength));
    });
    std::string errors;
    RunResult diff =
        Tool({"diff", "original", "edited", "-o", "p.exe", "--stub", PatcherStubPath()}, &errors);
    EXPECT_EQ(diff.exitStatus, 0) << errors;
    EXPECT_EQ(CountOf(diff.output, ": whole entry\n"), changed[i]) << diff.output;
    EXPECT_GT(std::filesystem::file_size(dir_ + "/p.exe"), uint64_t{changed[i]} * kChangedLength);
    peaks[i] = diff.peakRssKiB;
  }
  EXPECT_LT(peaks[1], peaks[0] + kSameFootprint) << peaks[0] << " KiB, " << peaks[1] << " KiB";
}

// The plan of a patch made against a folder runs the whole patch first, expanding every
// compressed motion entry it writes, over an overlay that keeps its writes in a scratch file: 16
// expansions of 4 MiB entries cost what 2 do, in the patcher and in the tool's verify.
TEST_F(MemoryTest, PlanPeakDoesNotGrowWithTheEntriesItExpands) {
  constexpr uint32_t kPartSize = 2u << 20;  // two such further parts: entries of 4 MiB
  long patcherPeaks[2], verifyPeaks[2];
  const uint32_t expanded[2] = {2, 16};
  for (int i = 0; i < 2; ++i) {
    // Compressed motion containers; EDITED's blocks differ.
    WriteFolderPair(dir_, expanded[i], [](StreamedFolder* folder, uint32_t side, uint32_t n) {
      Bytes content = MakeMotionContainer(4, n, kPartSize);
      uint32_t start = 0;
      ASSERT_TRUE(FindMotionBlock(content.data(), static_cast<uint32_t>(content.size()), &start));
      if (side) content[start + 100] ^= 0xFF;
      folder->AddChunked(3, content);
    });
    std::string errors;
    RunResult diff =
        Tool({"diff", "original", "edited", "-o", "p.exe", "--stub", PatcherStubPath()}, &errors);
    ASSERT_EQ(diff.exitStatus, 0) << errors;
    RunResult verify = Tool({"verify", "original", "p.exe"}, &errors);
    EXPECT_EQ(verify.exitStatus, 1) << errors;
    EXPECT_NE(verify.output.find("not applied"), std::string::npos) << verify.output;
    verifyPeaks[i] = verify.peakRssKiB;
    RunResult run = RunMeasured(LINKPATCH_PEAK_RSS, dir_ + "/p.exe", {}, dir_ + "/original");
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(CountOf(run.output, "Done\n"), expanded[i]) << run.output;
    patcherPeaks[i] = run.peakRssKiB;
    ExpectUnderBound(run.peakRssKiB);
  }
  EXPECT_LT(patcherPeaks[1], patcherPeaks[0] + kSameFootprint)
      << patcherPeaks[0] << " KiB, " << patcherPeaks[1] << " KiB";
  EXPECT_LT(verifyPeaks[1], verifyPeaks[0] + kSameFootprint)
      << verifyPeaks[0] << " KiB, " << verifyPeaks[1] << " KiB";
}

}  // namespace
