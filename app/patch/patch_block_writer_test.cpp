#include "app/patch/patch_block_writer.h"

#include <gtest/gtest.h>

#include "authoring/file_bytes.h"

namespace {

TEST(PatchBlockWriterTest, OffsetsMustFitIn32Bits) {
  EXPECT_TRUE(PatchBlockFits(0xFFFFFFFFu - 10, 10));
  EXPECT_FALSE(PatchBlockFits(0xFFFFFFFFu - 10, 11));
  EXPECT_FALSE(PatchBlockFits(100, uint64_t{1} << 32));
}

TEST(PatchBlockWriterTest, PayloadsThenTableThenTrailer) {
  Bytes block = BuildPatchBlock(1000, 2, {{1, 7, kKindMotion, Bytes(3, 0xAA)}, {3, 9, 0, {5}}});
  ASSERT_EQ(block.size(), 4 + 2 * kRecordBytes + kTrailerBytes);
  EXPECT_EQ(block[0], 0xAA);
  EXPECT_EQ(block[3], 5);
  const uint8_t* second = block.data() + 4 + kRecordBytes;
  PatchRecord record = ParsePatchRecord(second);
  EXPECT_EQ(record.archive, 3u);
  EXPECT_EQ(record.entry, 9u);
  EXPECT_EQ(record.payloadOffset, 1003u);
  EXPECT_EQ(record.payloadLength, 1u);
  PatchTrailer trailer = ParsePatchTrailer(block.data() + block.size() - kTrailerBytes);
  EXPECT_EQ(trailer.layoutType, 2u);
  EXPECT_EQ(trailer.tableOffset, 1004u);
  EXPECT_EQ(trailer.recordCount, 2u);
}

}  // namespace
