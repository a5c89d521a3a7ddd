/*
 * Checks two folder comparisons on small in-memory archives. SetUp builds a folder, keeps its
 * bytes as the state before a run, and derives a reference state by doing the run's two writes by
 * hand. The tests then alter copies of these states: FindInequivalence must return an empty string
 * or a message naming the difference, and FindLostBytes must be empty for a half-finished run but
 * not for damaged data.
 */
#include "tests/folder_check.h"

#include <gtest/gtest.h>

#include "archive/index_entry.h"

namespace {

// A folder with a compressed entry 1 of LINKDATA1 (index record 4), and the folder one run leaves:
// entry 0-1 overwritten, entry 1-1 expanded to the archive's end.
class FolderCheckTest : public ::testing::Test {
 public:
  void SetUp() override {
    DataFolder folder;
    for (uint32_t a = 0; a < kArchiveCount; ++a) {
      for (uint32_t n = 0; n < 3; ++n)
        folder.archives[a].push_back(PlainEntry(PatternBytes(10 * a + n, 20)));
    }
    content_ = TextBytes(1, 3000);
    folder.archives[1][1] = ChunkedEntry(content_);
    before_ = Snapshot(folder);
    reference_ = before_;
    Overwrite(&reference_, 0, folder.OffsetOf(0, 1), PatternBytes(99, 20));
    expandedAt_ = Expand(&reference_, 0);
  }

  static FolderBytes Snapshot(const DataFolder& folder) {
    FolderBytes bytes;
    for (uint32_t a = 0; a < kArchiveCount; ++a) bytes.archives[a] = folder.ArchiveBytes(a);
    bytes.index = folder.IndexBytes();
    return bytes;
  }
  // Copies in place without growing the archive, so `at` plus the length of `bytes` must stay
  // within it.
  static void Overwrite(FolderBytes* folder, uint32_t archive, uint64_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), folder->archives[archive].begin() + at);
  }
  // Appends entry 1-1's content after `gap` junk bytes, on a 2048 boundary; returns the offset.
  uint64_t Expand(FolderBytes* folder, uint32_t gap, uint64_t shift = 0) {
    Bytes& archive = folder->archives[1];
    archive.resize(archive.size() + gap, 0xAB);
    // Rounds up to a multiple of 2048: 3000 becomes 4096, while 4096 stays. A nonzero `shift` then
    // pushes the copy off that grid.
    archive.resize((archive.size() + 2047) / 2048 * 2048 + shift, 0);
    uint64_t offset = archive.size();
    archive.insert(archive.end(), content_.begin(), content_.end());
    // Both sizes are the content's length, because the copy is stored expanded.
    IndexEntry entry{offset, content_.size(), content_.size(), 0};
    SerializeIndexEntry(entry, folder->index.data() + kExpandedRecord * kIndexEntryBytes);
    return offset;
  }

  // Records run through the archives in order, three per archive here, so entry 1-1 is 1 * 3 + 1 =
  // 4.
  static constexpr uint32_t kExpandedRecord = 4;
  Bytes content_;
  FolderBytes before_, reference_;
  uint64_t expandedAt_ = 0;
};

TEST_F(FolderCheckTest, EquivalentFoldersPass) {
  EXPECT_EQ(FindInequivalence(before_, reference_, reference_), "");
  FolderBytes movedCopy = before_;
  Overwrite(&movedCopy, 0, 32, PatternBytes(99, 20));
  // The 5000-byte gap exceeds 2048, so this copy's offset differs from the reference's and the
  // folders must still count as equivalent.
  Expand(&movedCopy, 5000);  // an earlier, interrupted copy lies before it
  EXPECT_EQ(FindInequivalence(before_, reference_, movedCopy), "");
}

TEST_F(FolderCheckTest, LostOrMisplacedBytesAreFound) {
  struct Case {
    const char* name;
    // A plain function pointer takes lambdas without captures, so the fixture is passed as an
    // argument.
    void (*damage)(FolderCheckTest*, FolderBytes*);
    const char* found;
  } cases[] = {
      {"a byte of an entry", [](FolderCheckTest*, FolderBytes* f) { f->archives[0][40] ^= 1; },
       "stored bytes differ"},
      {"padding between entries", [](FolderCheckTest*, FolderBytes* f) { f->archives[2][22] = 7; },
       "LINKDATA2.BIN differs at byte 22"},
      {"a copy off the 2048 grid",
       [](FolderCheckTest* t, FolderBytes* f) {
         *f = t->before_;
         Overwrite(f, 0, 32, PatternBytes(99, 20));
         t->Expand(f, 0, 16);
       },
       "index record 4 (LINKDATA1.BIN) differs"},
      {"an index record", [](FolderCheckTest*, FolderBytes* f) { f->index[2 * 32 + 8] ^= 1; },
       "index record 2 (LINKDATA0.BIN) differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps one case's damage out of the next.
    FolderBytes result = reference_;
    c.damage(this, &result);
    EXPECT_NE(FindInequivalence(before_, reference_, result).find(c.found), std::string::npos)
        << FindInequivalence(before_, reference_, result);
  }
}

TEST_F(FolderCheckTest, EachReferencedByteIsAsBeforeOrAsAfter) {
  DecodedEntries decoded = {{kExpandedRecord, content_}};
  FolderBytes halfWritten = before_;
  Bytes payload = PatternBytes(99, 20);
  // The write stops after 9 of 20 bytes: 32 to 40 are new, 41 to 51 still old.
  payload.resize(9);
  Overwrite(&halfWritten, 0, 32, payload);
  Expand(&halfWritten, 0);
  EXPECT_EQ(FindLostBytes(before_, reference_, decoded, halfWritten), "");
  EXPECT_EQ(FindLostBytes(before_, reference_, decoded, before_), "");

  // Byte 44 lies in the old part, so flipping it must leave a value from neither state.
  halfWritten.archives[0][32 + 12] ^= 0xFF;
  EXPECT_NE(FindLostBytes(before_, reference_, decoded, halfWritten), "");
  FolderBytes badCopy = reference_;
  // `expandedAt_` is valid here because badCopy starts as the reference.
  badCopy.archives[1][expandedAt_ + 5] ^= 0xFF;
  EXPECT_NE(FindLostBytes(before_, reference_, decoded, badCopy), "");
}

}  // namespace
