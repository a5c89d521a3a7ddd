/*
 * Checks the table of entry counts, the conversion of entry numbers in both directions and the
 * recognition of a layout from its counts. The expected numbers are written out, so a slip in a
 * table row shows up here.
 */
#include "archive/folder_layout.h"

#include <gtest/gtest.h>

namespace {

TEST(ExpectedEntryCountsTest, RowsForEachLayoutHaveTheSameTotal) {
  // Layouts 0, 3 and 0xFFFFFFFF stand for the numbers without a row of their own, which get the
  // base row.
  struct Case {
    LayoutType layout;
    EntryCounts counts;
  } cases[] = {{1, {541, 14691, 443, 25039}}, {2, {541, 14690, 444, 25039}},
               {3, {541, 14691, 443, 25039}}, {4, {540, 14396, 749, 25029}},
               {0, {541, 14691, 443, 25039}}, {0xFFFFFFFF, {541, 14691, 443, 25039}}};
  for (const Case& c : cases) {
    EXPECT_EQ(ExpectedEntryCounts(c.layout), c.counts) << c.layout;
    uint32_t total = 0;
    for (uint32_t n : c.counts) total += n;
    EXPECT_EQ(total, 40714u);
  }
}

TEST(ConvertEntryNumberTest, ShiftsByTheCountsBeforeTheArchive) {
  // For layout 4 and archive 3 the shift is 1 + 295 - 306 = -10, so entry 20 becomes 10 and entry
  // 5 wraps. For layout 2 the shifts of archives 1 and 2 cancel out, so archive 3 keeps its
  // numbers.
  struct Case {
    LayoutType layout;
    uint32_t archive, entry, converted;
  } cases[] = {
      {1, 3, 7, 7},     {2, 0, 7, 7},          {2, 1, 7, 7}, {2, 2, 7, 8},
      {2, 3, 0, 0},     {4, 0, 7, 7},          {4, 1, 7, 8}, {4, 2, 100, 396},
      {4, 3, 20, 10},   {4, 3, 5, 0xFFFFFFFB},  // wraps: -5, beyond every section
      {3, 2, 100, 100}, {0, 3, 9, 9},
  };
  // Each case is run both ways, the wrapped one included: the inverse has to wrap back to 5.
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertEntryNumber(c.layout, c.archive, c.entry), c.converted)
        << "layout " << c.layout << " archive " << c.archive << " entry " << c.entry;
    // A folder's own number goes back to the stored one.
    EXPECT_EQ(StoredEntryNumber(c.layout, c.archive, c.converted), c.entry)
        << "layout " << c.layout << " archive " << c.archive << " entry " << c.entry;
  }
}

// A folder's counts name its layout only when they are exactly one layout's row.
TEST(LayoutOfCountsTest, OnlyAWholeRowNamesALayout) {
  // The near misses differ from the base row by one in a single count, which must already be
  // enough to name no layout.
  struct Case {
    EntryCounts counts;
    std::optional<LayoutType> layout;
  } cases[] = {
      {{541, 14691, 443, 25039}, 1},
      {{541, 14690, 444, 25039}, 2},
      {{540, 14396, 749, 25029}, 4},
      {{541, 14691, 443, 25038}, std::nullopt},
      {{540, 14691, 443, 25039}, std::nullopt},
      {{0, 0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CountsText(c.counts));
    EXPECT_EQ(LayoutOfCounts(c.counts), c.layout);
  }
  EXPECT_EQ(CountsText({541, 14691, 443, 25039}), "541 / 14691 / 443 / 25039");
}

}  // namespace
