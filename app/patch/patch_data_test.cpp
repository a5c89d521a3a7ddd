#include "app/patch/patch_data.h"

#include <gtest/gtest.h>

#include "platform/endian.h"
#include "platform/file.h"
#include "platform/utf8.h"
#include "tests/fixtures.h"

namespace {

TEST(PatchRecordTest, BytesArePinned) {
  PatchRecord record{2, 0x01020304, 1, 0xA0B0C0D0, 0x8400};
  uint8_t bytes[kRecordBytes];
  SerializePatchRecord(record, bytes);
  const uint8_t expected[kRecordBytes] = {2, 0, 0,    0,    4,    3,    2, 1,    1, 0,
                                          0, 0, 0xD0, 0xC0, 0xB0, 0xA0, 0, 0x84, 0, 0};
  EXPECT_EQ(Bytes(bytes, bytes + kRecordBytes), Bytes(expected, expected + kRecordBytes));
  PatchRecord back = ParsePatchRecord(bytes);
  EXPECT_EQ(back.entry, record.entry);
  EXPECT_EQ(back.payloadOffset, record.payloadOffset);

  PatchTrailer trailer{1, 4, 0x100, 3};
  uint8_t tail[kTrailerBytes];
  SerializePatchTrailer(trailer, tail);
  EXPECT_EQ(std::string(tail + 16, tail + 24), "PATCHDAT");
  EXPECT_EQ(ReadU32LE(tail + 4), 4u);
}

class PatchBlockTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempFolder("block"); }
  void TearDown() override { RemoveFolder(dir_); }

  PatchBlockStatus Read(const Bytes& file, std::vector<PatchRecord>* records = nullptr) {
    WriteFileBytes(dir_ + "/patch", file);
    CFile exe;
    EXPECT_TRUE(exe.Open(Utf8ToWide(dir_ + "/patch").c_str(), CFile::kModeRead));
    PatchTrailer trailer;
    std::vector<PatchRecord> ignored;
    return ReadPatchBlock(exe, &trailer, records ? records : &ignored);
  }

  std::string dir_;
};

Bytes SamplePatch() {
  Bytes stub(100, 0xCC);
  Bytes block = BuildPatchBlock(stub.size(), 4,
                                {{0, 1, kKindWholeEntry, PatternBytes(1, 10)},
                                 {3, 2, kKindMotion, PatternBytes(2, 20)},
                                 {7, 3, kKindWholeEntry, {}}});  // ignored: length 0
  stub.insert(stub.end(), block.begin(), block.end());
  return stub;
}

TEST_F(PatchBlockTest, ReadsTheTableInOrder) {
  std::vector<PatchRecord> records;
  ASSERT_EQ(Read(SamplePatch(), &records), PatchBlockStatus::kOk);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].payloadOffset, 100u);
  EXPECT_EQ(records[1].archive, 3u);
  EXPECT_EQ(records[1].payloadOffset, 110u);
  EXPECT_EQ(records[1].payloadLength, 20u);
  EXPECT_EQ(records[2].archive, 7u);
}

TEST_F(PatchBlockTest, EmptyTableIsValid) {
  Bytes file(40, 0);
  Bytes block = BuildPatchBlock(file.size(), 1, {});
  file.insert(file.end(), block.begin(), block.end());
  std::vector<PatchRecord> records;
  EXPECT_EQ(Read(file, &records), PatchBlockStatus::kOk);
  EXPECT_TRUE(records.empty());
}

// A valid patch cut at every length is refused and never read past its end.
TEST_F(PatchBlockTest, EveryTruncationIsRefused) {
  Bytes file = SamplePatch();
  for (size_t length = 0; length < file.size(); ++length) {
    Bytes cut(file.begin(), file.begin() + static_cast<long>(length));
    EXPECT_NE(Read(cut), PatchBlockStatus::kOk) << length;
  }
}

// One byte changed anywhere in the table or trailer: the result is either a refusal or a table
// whose every used part lies inside the file.
TEST_F(PatchBlockTest, EveryCorruptedByteIsRefusedOrSafe) {
  Bytes file = SamplePatch();
  size_t tableStart = file.size() - kTrailerBytes - 3 * kRecordBytes;
  for (size_t position = tableStart; position < file.size(); ++position) {
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      Bytes bad = file;
      bad[position] ^= flip;
      std::vector<PatchRecord> records;
      if (Read(bad, &records) != PatchBlockStatus::kOk) continue;
      for (const PatchRecord& r : records) {
        if (r.payloadLength == 0) continue;
        EXPECT_LT(r.archive, kArchiveCount) << position;
        EXPECT_LE(uint64_t{r.payloadOffset} + r.payloadLength, bad.size()) << position;
      }
    }
  }
}

}  // namespace
