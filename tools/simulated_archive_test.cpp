/*
 * Checks reads, writes and expansions held in memory against the files on disk. SetUp builds a
 * data folder for each test and TearDown removes it; the tests work on its first archive, which
 * has one plain entry and two compressed ones. One test lays overlapping writes over the file, the
 * other compares simulated expansions with those ExpandEntry makes on the real archive.
 */
#include "tools/simulated_archive.h"

#include <gtest/gtest.h>

#include "platform/utf8.h"
#include "tests/fixtures.h"

namespace {

class SimulatedArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("simulated");
    ChunkedOptions small;
    // In chunks of 1024 bytes the 5000-byte text needs five, the last holding 904 bytes, and the
    // 2049-byte text needs three, the last holding a single byte.
    small.chunkSize = 0x400;
    folder_.archives[0] = {PlainEntry(PatternBytes(1, 100)),
                           ChunkedEntry(TextBytes(2, 5000), small),
                           ChunkedEntry(TextBytes(3, 2049), small)};
    for (uint32_t a = 1; a < kArchiveCount; ++a)
      folder_.archives[a] = {PlainEntry(PatternBytes(a, 8))};
    folder_.Write(dir_);
  }
  void TearDown() override { RemoveFolder(dir_); }

  bool Open(CZEPHFile_BIN_TQ4* archive, unsigned flags) {
    return archive->Open(Utf8ToWide(dir_ + "/LINKDATA0.BIN").c_str(), flags);
  }
  // The result is cut to the count Read returns, so a short read shows as a difference in length
  // and not as trailing zeros.
  Bytes ReadAt(CFile& file, uint64_t offset, uint32_t length) {
    Bytes bytes(length);
    file.Seek(static_cast<int64_t>(offset), CFile::kBegin);
    bytes.resize(file.Read(bytes.data(), length));
    return bytes;
  }

  std::string dir_;
  DataFolder folder_;
};

TEST_F(SimulatedArchiveTest, WritesAreReadBackAndNeverReachTheFile) {
  SimulatedArchive archive;
  ASSERT_TRUE(Open(&archive, CFile::kModeRead | CFile::kShareDenyNone));
  Bytes file = ReadFileBytes(dir_ + "/LINKDATA0.BIN");
  uint64_t length = file.size();

  archive.Seek(10, CFile::kBegin);
  archive.Write("abcd", 4);
  // Covers bytes 12 and 13 of the first write, which lies at 10 to 13, so the later piece must win
  // and leave "abXY".
  archive.Seek(12, CFile::kBegin);
  archive.Write("XY", 2);
  archive.Seek(static_cast<int64_t>(length) - 2, CFile::kBegin);
  archive.Write("tail", 4);  // two bytes past the end

  Bytes expected = file;
  expected.resize(length + 2);
  std::copy_n("abXY", 4, expected.begin() + 10);
  std::copy_n("tail", 4, expected.end() - 4);
  EXPECT_EQ(archive.GetLength(), length + 2);
  // Asks for 100 bytes more than the file held; Read stops at the simulated length, so length + 2
  // bytes come back.
  EXPECT_EQ(ReadAt(archive, 0, static_cast<uint32_t>(length) + 100), expected);
  EXPECT_EQ(ReadAt(archive, length + 2, 10), Bytes{});
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA0.BIN"), file);
}

// Two expansions in one archive: the records and contents the patcher's own expansion gives.
TEST_F(SimulatedArchiveTest, ExpansionsMatchExpandEntry) {
  Bytes index = ReadFileBytes(dir_ + "/LINKDATA.idx");
  SimulatedArchive simulated;
  ASSERT_TRUE(Open(&simulated, CFile::kModeRead | CFile::kShareDenyNone));
  ASSERT_TRUE(simulated.SimulateExpansion(1));
  // This copy's place depends on the first one: 5000 bytes round up to 6144, the next multiple of
  // 2048.
  ASSERT_TRUE(simulated.SimulateExpansion(2));
  ASSERT_TRUE(simulated.SimulateExpansion(0));  // not compressed: nothing to do
  EXPECT_FALSE(simulated.SimulateExpansion(3));
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA.idx"), index);

  CZEPHFile_BIN_TQ4 real;
  ASSERT_TRUE(Open(&real, CFile::kModeReadWrite | CFile::kShareExclusive));
  ASSERT_TRUE(real.ExpandEntry(1));
  ASSERT_TRUE(real.ExpandEntry(2));
  for (uint32_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    IndexEntry a = simulated.GetIndexEntry(n), b = real.GetIndexEntry(n);
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.storedSize, b.storedSize);
    EXPECT_EQ(a.compressed, b.compressed);
    EXPECT_EQ(simulated.ReadEntry(n), real.ReadEntry(n));
  }
}

}  // namespace
