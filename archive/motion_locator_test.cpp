/*
 * Tests the header check on its own, with a table of headers and claimed entry sizes, and then the
 * lookup in an archive built in a temporary folder. The first part needs no files. The second
 * checks that offsets come back relative to the archive, and that compressed, short and
 * out-of-range entries are refused.
 */
#include "archive/motion_locator.h"

#include <gtest/gtest.h>

#include "archive/archive_file.h"
#include "platform/endian.h"
#include "tests/archive_fixtures.h"

namespace {

Bytes Header(uint32_t parts, uint32_t size0, uint32_t size1, uint32_t total) {
  Bytes bytes(12, 0);
  WriteU32LE(bytes.data(), parts);
  WriteU32LE(bytes.data() + 4, size0);
  WriteU32LE(bytes.data() + 8, size1);
  // Resizing comes last, so a `total` of 11 cuts off the last byte of the third word, and a larger
  // one pads with zeros.
  bytes.resize(total, 0);
  return bytes;
}

TEST(FindMotionBlockTest, RecognisesOnlyTheMotionHeader) {
  struct Case {
    uint32_t parts, size0, size1, entryBytes;
    bool found;
    uint32_t start;
  } cases[] = {
      {3, 0x3C00, 0x4800, 0x8410, true, 16}, {4, 0x3C00, 0x4800, 0x8420, true, 32},
      {2, 0x3C00, 0x4800, 0x9000, false, 0}, {5, 0x3C00, 0x4800, 0x9000, false, 0},
      {3, 0x4800, 0x3C00, 0x9000, false, 0}, {3, 0x3C00, 0x4801, 0x9000, false, 0},
      {3, 0x3C00, 0x4800, 0x840F, false, 0},  // block would run past the entry
      {4, 0x3C00, 0x4800, 0x841F, false, 0}, {3, 0x3C00, 0x4800, 11, false, 0},
  };
  for (const Case& c : cases) {
    // The buffer is 12 bytes whatever entryBytes claims, so the check must decide from the header
    // and the size alone. For 3 parts the smallest fitting entry is 16 + 0x8400 = 0x8410 bytes,
    // which is why 0x840F fails.
    Bytes header = Header(c.parts, c.size0, c.size1, 12);
    uint32_t start = 0;
    EXPECT_EQ(FindMotionBlock(header.data(), c.entryBytes, &start), c.found) << c.parts;
    if (c.found) {
      EXPECT_EQ(start, c.start);
    }
  }
}

class LocateMotionDataTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempFolder("motion"); }
  void TearDown() override { RemoveFolder(dir_); }
  std::string dir_;
};

TEST_F(LocateMotionDataTest, ReturnsTheBlockInTheArchive) {
  // Entry 0 places other data ahead of the containers, so an offset counted from the entry instead
  // of the archive would not pass.
  std::vector<FolderEntry> entries = {
      PlainEntry(PatternBytes(0, 40)),            // 0: offset 0
      PlainEntry(MakeMotionContainer(3, 1)),      // 1
      PlainEntry(MakeMotionContainer(4, 2)),      // 2
      ChunkedEntry(MakeMotionContainer(3, 3)),    // 3: compressed
      PlainEntry(Header(3, 0x3C00, 0x4800, 11)),  // 4: too short to hold the header
  };
  CZEPHFile_BIN_TQ4 archive;
  ASSERT_TRUE(OpenSmallArchive(dir_, entries, &archive));
  uint32_t size = 0, offset = 0;
  ASSERT_TRUE(LocateMotionData(archive, 1, &size, &offset));
  EXPECT_EQ(size, kMotionBlockSize);
  EXPECT_EQ(offset, archive.GetEntryOffset(1) + 16);
  ASSERT_TRUE(LocateMotionData(archive, 2, &size, &offset));
  EXPECT_EQ(offset, archive.GetEntryOffset(2) + 32);
  EXPECT_FALSE(LocateMotionData(archive, 3, &size, &offset));
  EXPECT_FALSE(LocateMotionData(archive, 4, &size, &offset));
  // The archive has entries 0 to 4: 5 is the first number past the end, 0xFFFFFFFF the largest a
  // caller can pass.
  EXPECT_FALSE(LocateMotionData(archive, 5, &size, &offset));
  EXPECT_FALSE(LocateMotionData(archive, 0xFFFFFFFF, &size, &offset));
}

}  // namespace
