/*
 * Runs CompareEntryContents over a table of changes and checks the verdict and the start of the
 * reason. The rows vary the content (plain bytes or a motion container), where the change falls
 * (inside the block, outside it, or in the size) and how the original is stored. No folder is
 * opened: the contents are built in memory.
 */
#include "tools/folder_diff.h"

#include <gtest/gtest.h>

#include "archive/motion_locator.h"
#include "authoring/sample_bytes.h"

namespace {

// Works on its own copy, so one sample can serve many rows; XOR with a nonzero value is sure to
// change the byte.
Bytes Changed(Bytes bytes, size_t at) {
  bytes[at] ^= 0x5A;
  return bytes;
}

TEST(CompareEntryContentsTest, EachChangeBecomesItsRecordOrItsReason) {
  Bytes plain = PatternBytes(1, 64);
  Bytes motion3 = MakeMotionContainer(3, 1), motion4 = MakeMotionContainer(4, 1);
  // motion3 has its block at 16 and motion4 at 32. inBlock4 is the block's last byte, so a
  // comparison that ended one byte early would see a change outside the block and fail the row.
  size_t inBlock3 = 16 + 100, inBlock4 = 32 + kMotionBlockSize - 1;
  // afterBlock3 is the first byte past the block and beforeBlock4 lies 12 bytes ahead of one; a
  // change at either must not pass as a motion change.
  size_t afterBlock3 = 16 + kMotionBlockSize, beforeBlock4 = 20;
  struct Case {
    const char* name;
    Bytes original;
    OriginalStorage storage;
    Bytes edited;
    EntryVerdict verdict;
    const char* reason;  // the start of it
  } cases[] = {
      {"same plain", plain, {false}, plain, EntryVerdict::kSame, ""},
      {"same compressed", motion4, {true}, motion4, EntryVerdict::kSame, ""},
      {"plain bytes", plain, {false}, Changed(plain, 63), EntryVerdict::kWholeEntry, ""},
      {"plain grows",
       plain,
       {false},
       PatternBytes(1, 65),
       EntryVerdict::kInexpressible,
       "its size changed, from 64 to 65 bytes"},
      {"compressed shrinks",
       motion3,
       {true},
       Bytes(motion3.begin(), motion3.end() - 1),
       EntryVerdict::kInexpressible,
       "its size changed"},
      {"block of a plain container",
       motion3,
       {false},
       Changed(motion3, inBlock3),
       EntryVerdict::kMotion,
       ""},
      {"last byte of a compressed block",
       motion4,
       {true},
       Changed(motion4, inBlock4),
       EntryVerdict::kMotion,
       ""},
      {"plain container outside its block",
       motion3,
       {false},
       Changed(motion3, afterBlock3),
       EntryVerdict::kWholeEntry,
       ""},
      {"compressed container outside its block",
       motion4,
       {true},
       Changed(motion4, beforeBlock4),
       EntryVerdict::kInexpressible,
       "compressed in ORIGINAL and changed outside its motion block"},
      {"compressed container's part count",
       motion4,
       {true},
       Changed(motion4, 0),
       EntryVerdict::kInexpressible,
       "compressed in ORIGINAL and changed, but not a motion"},
      {"compressed plain bytes",
       plain,
       {true},
       Changed(plain, 0),
       EntryVerdict::kInexpressible,
       "compressed in ORIGINAL and changed, but not a motion"},
      // A motion record would expand it, moving the offset 0 that marks its section's start.
      {"block of a compressed first entry",
       motion4,
       {true, true},
       Changed(motion4, inBlock4),
       EntryVerdict::kInexpressible,
       "only its motion block changed, but in ORIGINAL the entry is compressed and its "
       "archive's first entry, which is never expanded"},
      {"block of a plain first entry",
       motion3,
       {false, true},
       Changed(motion3, inBlock3),
       EntryVerdict::kMotion,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryComparison result = CompareEntryContents(c.original, c.storage, c.edited);
    EXPECT_EQ(result.verdict, c.verdict);
    // rfind from position 0 matches only at the start, so a row can give just the opening words of
    // a reason. An empty string matches anything, which leaves those rows to the verdict check.
    EXPECT_EQ(result.reason.rfind(c.reason, 0), 0u) << result.reason;
  }
}

}  // namespace
