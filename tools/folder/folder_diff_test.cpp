/*
 * Runs CompareEntryContents over a table of changes to a single entry. A row gives the original
 * content, how it is stored, the edited content, and either the records that must come back or the
 * start of the reason for refusing. Helpers make the edits by flipping bits in sample bytes and
 * spell out the expected records, so a row reads as one change and its outcome.
 */
#include "tools/folder/folder_diff.h"

#include <gtest/gtest.h>

#include "archive/motion_locator.h"
#include "authoring/sample_bytes.h"
#include "tools/patch/delta_encoder.h"

namespace {

// Works on its own copy, so the caller's sample keeps its bytes. XOR with a nonzero value is sure
// to alter the byte; `at` must lie inside the content.
Bytes Changed(Bytes bytes, size_t at) {
  bytes[at] ^= 0x5A;
  return bytes;
}

Bytes ChangedRange(Bytes bytes, size_t at, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[at + i] ^= 0x5A;
  return bytes;
}

ContentRecord Whole(uint32_t size) {
  return {kKindWholeEntry, 0, size};
}
ContentRecord Motion() {
  return {kKindMotion, 0, kMotionBlockSize};
}
ContentRecord NewContent(uint32_t size) {
  return {kKindNewContent, 0, size};
}
ContentRecord At(uint32_t offset, uint32_t length) {
  return {kKindBytes, offset, length};
}
// The expected length comes from running the encoder on the same pair, so it follows whatever size
// the encoder reaches. In this record the second field carries the edited size rather than an
// offset.
ContentRecord DeltaOf(const Bytes& original, const Bytes& edited) {
  return {kKindDelta, static_cast<uint32_t>(edited.size()),
          static_cast<uint32_t>(EncodeDelta(original, edited).size())};
}

// Each change becomes the records that cost the fewest bytes, or the reason no record can make it.
TEST(CompareEntryContentsTest, EachChangeBecomesItsCheapestRecordsOrItsReason) {
  Bytes plain = PatternBytes(1, 64), big = PatternBytes(2, 4096);
  Bytes motion3 = MakeMotionContainer(3, 1), motion4 = MakeMotionContainer(4, 1);
  // The block starts at 16 in motion3 and at 32 in motion4. So 16 + 100 = 116 is the offset the
  // At(116, 1) rows expect, and inBlock4 is the block's last byte, where an end taken one byte
  // short would show.
  size_t inBlock3 = 16 + 100, inBlock4 = 32 + kMotionBlockSize - 1;
  size_t afterBlock3 = 16 + kMotionBlockSize, beforeBlock4 = 20;
  // Bytes 100 and 101 + kRecordCost change, with kRecordCost equal bytes between them. One record
  // is expected to span both, of length kRecordCost + 2.
  Bytes twoRunsClose = Changed(Changed(big, 100), 100 + kRecordCost + 1);
  // One more equal byte in the gap, kRecordCost + 1 in all, tips the expected result to two
  // one-byte records.
  Bytes twoRunsApart = Changed(Changed(big, 100), 100 + kRecordCost + 2);
  Bytes grown = PatternBytes(1, 65), shrunk = Bytes(motion3.begin(), motion3.end() - 1);
  Bytes wholeBlock3 = motion3;
  for (size_t i = 16; i < 16 + kMotionBlockSize; ++i) wholeBlock3[i] ^= 0x5A;
  struct Case {
    const char* name;
    Bytes original;
    OriginalStorage storage;
    Bytes edited;
    // Empty both for equal contents and for a refused change; `reason` tells the two apart.
    std::vector<ContentRecord> records;
    const char* reason;  // the start of it, when no record can make the change
  } cases[] = {
      {"same plain", plain, {false}, plain, {}, ""},
      {"same compressed", motion4, {true}, motion4, {}, ""},
      {"one plain byte", plain, {false}, Changed(plain, 63), {At(63, 1)}, ""},
      {"a plain entry changed all over",
       plain,
       {false},
       ChangedRange(plain, 0, 64),
       {Whole(64)},
       ""},
      {"a compressed entry changed all over",
       plain,
       {true},
       ChangedRange(plain, 0, 64),
       {At(0, 64)},
       ""},
      // Runs of bytes where no delta can be had (a first entry never moves), and where one can.
      {"two runs close together", big, {false, true}, twoRunsClose, {At(100, kRecordCost + 2)}, ""},
      {"two runs far apart",
       big,
       {false, true},
       twoRunsApart,
       {At(100, 1), At(100 + kRecordCost + 2, 1)},
       ""},
      {"two runs in an entry that moves",
       big,
       {false},
       twoRunsApart,
       {DeltaOf(big, twoRunsApart)},
       ""},
      {"plain grows", plain, {false}, grown, {DeltaOf(plain, grown)}, ""},
      {"compressed shrinks", motion3, {true}, shrunk, {DeltaOf(motion3, shrunk)}, ""},
      {"grows into new bytes", plain, {false}, PatternBytes(9, 80), {NewContent(80)}, ""},
      {"a byte of a plain block", motion3, {false}, Changed(motion3, inBlock3), {At(116, 1)}, ""},
      {"a whole plain block", motion3, {false}, wholeBlock3, {Motion()}, ""},
      {"last byte of a compressed block",
       motion4,
       {true},
       Changed(motion4, inBlock4),
       {At(static_cast<uint32_t>(inBlock4), 1)},
       ""},
      {"plain container outside its block",
       motion3,
       {false},
       Changed(motion3, afterBlock3),
       {At(static_cast<uint32_t>(afterBlock3), 1)},
       ""},
      {"compressed container outside its block",
       motion4,
       {true},
       Changed(motion4, beforeBlock4),
       {At(static_cast<uint32_t>(beforeBlock4), 1)},
       ""},
      // A first entry never moves, and compressed, is never expanded.
      {"a plain first entry's bytes",
       motion3,
       {false, true},
       Changed(motion3, inBlock3),
       {At(116, 1)},
       ""},
      {"a plain first entry grows",
       plain,
       {false, true},
       PatternBytes(1, 65),
       {},
       "its size changed, from 64 to 65 bytes, and it is its archive's first entry"},
      {"block of a compressed first entry",
       motion4,
       {true, true},
       Changed(motion4, inBlock4),
       {},
       "only its motion block changed, but in ORIGINAL the entry is compressed and its "
       "archive's first entry, which is never expanded"},
      {"bytes of a compressed first entry",
       plain,
       {true, true},
       Changed(plain, 0),
       {},
       "changed, but in ORIGINAL the entry is compressed and its archive's first entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryComparison result = CompareEntryContents(c.original, c.storage, c.edited);
    EXPECT_EQ(result.same, c.original == c.edited);
    EXPECT_EQ(result.records, c.records);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // An empty prefix matches any text, which is why the next check is needed: it demands an empty
    // reason exactly where the row gives none.
    EXPECT_EQ(result.reason.rfind(c.reason, 0), 0u) << result.reason;
    EXPECT_EQ(result.reason.empty(), *c.reason == '\0');
  }
}

}  // namespace
