/*
 * Checks how opening an archive picks its section out of the shared index, and what the entry
 * operations then report for the records. The fixture gives each test its own temporary folder,
 * where the index is built from hand-made records and a small archive of zeros is put beside it.
 * The index has to be on disk before the archive is opened, because the section is copied into
 * memory during Open and later queries are answered from that copy. The archive's bytes carry no
 * meaning here, so the expected values come from the index records.
 */
#include "archive/archive_file.h"

#include <gtest/gtest.h>

#include "platform/utf8.h"
#include "tests/archive_fixtures.h"

namespace {

TEST(EndsWithNoCaseTest, ComparesOnlyAsciiLettersWithoutCase) {
  struct Case {
    const wchar_t* text;
    const wchar_t* suffix;
    bool expected;
  } cases[] = {
      {L"LINKDATA0.BIN", L"0.bin", true},
      {L"linkdata3.bin", L"3.bin", true},
      {L"x0.BiN", L"0.bin", true},
      {L"LINKDATA4.BIN", L"0.bin", false},
      {L".bin", L"0.bin", false},
      {L"", L"0.bin", false},
      {L"a0.bin", L"", false},
      {nullptr, L"0.bin", false},
      {L"a0.b\u0130n", L"0.bin", false},  // only A-Z fold
  };
  for (const Case& c : cases) EXPECT_EQ(EndsWithNoCase(c.text, c.suffix), c.expected);
}

// With the defaults this is a plain 16-byte entry; offset 0 makes the record a section start.
IndexEntry At(uint64_t offset, uint64_t size = 16, uint64_t stored = 16, uint64_t compressed = 0) {
  return IndexEntry{offset, size, stored, compressed};
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempFolder("archive"); }
  void TearDown() override { RemoveFolder(dir_); }

  // A nonzero `extraBytes` leaves a partial record at the end, so the file length is no longer a
  // multiple of the record size.
  void WriteIndex(const std::vector<IndexEntry>& entries, size_t extraBytes = 0) {
    Bytes bytes;
    for (const IndexEntry& e : entries) {
      uint8_t record[kIndexEntryBytes];
      SerializeIndexEntry(e, record);
      bytes.insert(bytes.end(), record, record + kIndexEntryBytes);
    }
    bytes.resize(bytes.size() + extraBytes, 0xEE);
    WriteFileBytes(dir_ + "/LINKDATA.idx", bytes);
  }
  // Rewrites the archive as 64 zero bytes on every call, which is the length LiesInsideArchive
  // measures against. Opening it for writing and unshared makes Open also apply its other-names
  // check and ask for the index unshared.
  bool Open(CZEPHFile_BIN_TQ4* archive, const std::string& name) {
    WriteFileBytes(dir_ + "/" + name, Bytes(64, 0));
    return archive->Open(Utf8ToWide(dir_ + "/" + name).c_str(),
                         CFile::kModeReadWrite | CFile::kShareExclusive);
  }
  // The entry count of each section 0..3, or -1 where Open fails.
  std::vector<int> SectionCounts() {
    std::vector<int> counts;
    for (int s = 0; s < 4; ++s) {
      CZEPHFile_BIN_TQ4 archive;
      bool ok = Open(&archive, "LINKDATA" + std::to_string(s) + ".BIN");
      // A failed Open must not leave the archive file open behind it.
      EXPECT_EQ(archive.IsOpen(), ok);
      counts.push_back(ok ? static_cast<int>(archive.GetEntryCount()) : -1);
    }
    return counts;
  }
  std::string dir_;
};

// In "four sections" the zero offsets are records 0, 2, 3 and 6, so the counts are 2, 1, 3 and 1.
// In the last case the starts are 0, 1, 3, 4 and 5; the fifth only ends section 3, which keeps one
// record.
TEST_F(ArchiveTest, SectionsStartAtEveryZeroOffset) {
  struct Case {
    const char* name;
    std::vector<IndexEntry> entries;
    std::vector<int> counts;
  } cases[] = {
      {"empty index", {}, {-1, -1, -1, -1}},
      {"four sections", {At(0), At(16), At(0), At(0), At(16), At(32), At(0)}, {2, 1, 3, 1}},
      {"entries before the first start belong nowhere",
       {At(16), At(32), At(0), At(16)},
       {2, -1, -1, -1}},
      {"an extra start shifts the rest", {At(0), At(0), At(16), At(0), At(0), At(0)}, {1, 2, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIndex(c.entries);
    EXPECT_EQ(SectionCounts(), c.counts);
  }
}

// The starts are records 0, 2 and 5, so section 1 holds records 2 to 4, and its entry 1 is record
// 3 of the index.
TEST_F(ArchiveTest, SectionIsMovedToTheFrontWithItsBase) {
  WriteIndex({At(0), At(16), At(0, 5), At(48, 6), At(96, 7), At(0)});
  CZEPHFile_BIN_TQ4 archive;
  ASSERT_TRUE(Open(&archive, "LINKDATA1.BIN"));
  EXPECT_EQ(archive.GetSectionBase(), 2u);
  ASSERT_EQ(archive.GetEntryCount(), 3u);
  EXPECT_EQ(archive.GetEntryOffset(1), 48u);
  EXPECT_EQ(archive.GetEntrySize(2), 7u);
  EXPECT_EQ(archive.GetIndexPath(), Utf8ToWide(dir_ + "/LINKDATA.idx"));
}

TEST_F(ArchiveTest, RemainderOfTheIndexIsIgnored) {
  WriteIndex({At(0), At(16), At(0)}, 4);  // 100 bytes: 3 records
  EXPECT_EQ(SectionCounts(), (std::vector<int>{2, 1, -1, -1}));
}

TEST_F(ArchiveTest, IndexPathFollowsTheArchiveNamesCase) {
  WriteFileBytes(dir_ + "/linkdata.idx", Bytes(32, 0));
  CZEPHFile_BIN_TQ4 archive;
  ASSERT_TRUE(Open(&archive, "linkdata0.bin"));
  EXPECT_EQ(archive.GetIndexPath(), Utf8ToWide(dir_ + "/linkdata.idx"));
}

// Five section starts make sure the name alone causes the failure: an index 4 taken from the digit
// would find a section here.
TEST_F(ArchiveTest, NameWithoutSectionDigitOpensThenFailsClosed) {
  WriteIndex({At(0), At(0), At(0), At(0), At(0)});
  CZEPHFile_BIN_TQ4 archive;
  EXPECT_FALSE(Open(&archive, "LINKDATA4.BIN"));
  EXPECT_FALSE(archive.IsOpen());
}

TEST_F(ArchiveTest, MissingOrLockedIndexFailsClosed) {
  CZEPHFile_BIN_TQ4 archive;
  EXPECT_FALSE(Open(&archive, "LINKDATA0.BIN"));
  EXPECT_FALSE(archive.IsOpen());
  // Now the index exists, so the next failure can only come from `holder` keeping it unshared.
  WriteIndex({At(0)});
  CFile holder;
  ASSERT_TRUE(holder.Open(Utf8ToWide(dir_ + "/LINKDATA.idx").c_str(),
                          CFile::kModeRead | CFile::kShareExclusive));
  EXPECT_FALSE(Open(&archive, "LINKDATA0.BIN"));
  EXPECT_FALSE(archive.IsOpen());
}

// Record 1 is the only one to lose its flag: record 0 has size 0 too but starts the section, and
// record 2 has a nonzero size.
TEST_F(ArchiveTest, CompressedFlagWithSizeZeroIsClearedExceptOnSectionStarts) {
  WriteIndex({At(0, 0, 16, 1), At(16, 0, 16, 1), At(32, 5, 16, 1)});
  CZEPHFile_BIN_TQ4 archive;
  ASSERT_TRUE(Open(&archive, "LINKDATA0.BIN"));
  EXPECT_TRUE(archive.IsEntryCompressed(0));
  EXPECT_FALSE(archive.IsEntryCompressed(1));
  EXPECT_TRUE(archive.IsEntryCompressed(2));
  // The index file itself is not changed.
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA.idx")[32 + 24], 1);
}

TEST_F(ArchiveTest, SizeAndStoredSizeRules) {
  struct Case {
    IndexEntry entry;
    uint32_t size, stored;
  } cases[] = {
      {At(16, 0x38002000, 40), 0, 40},           {At(16, 0x38002001, 40), 0x38002001, 40},
      {At(16, 0xF0170000, 40, 1), 0, 0},         {At(16, 0x004F0100, 40, 1), 0, 0},
      {At(16, 0x1004F0100, 40), 0x004F0100, 40},  // the rule compares all 64 bits
      {At(16, 0x100, 40, 1), 0x100, 40},
  };
  // A section start comes first, so case i is entry i + 1.
  std::vector<IndexEntry> entries = {At(0)};
  for (const Case& c : cases) entries.push_back(c.entry);
  WriteIndex(entries);
  CZEPHFile_BIN_TQ4 archive;
  ASSERT_TRUE(Open(&archive, "LINKDATA0.BIN"));
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(archive.GetEntrySize(i + 1), cases[i].size) << i;
    EXPECT_EQ(archive.GetEntryStoredSize(i + 1), cases[i].stored) << i;
  }
}

// An end of exactly 4 GiB still passes: offset 4 GiB - 16 with 16 stored bytes is accepted, with
// 17 it is not.
TEST_F(ArchiveTest, EntriesReachingPast4GiBAreNotAddressable) {
  const uint64_t k4G = uint64_t{1} << 32;
  struct Case {
    IndexEntry entry;
    bool addressable;
  } cases[] = {
      {At(16), true},
      {At(k4G - 16, 16, 16), true},
      {At(k4G - 16, 16, 17), false},
      {At(k4G + 16), false},
      {At(16, 16, k4G), false},
      {At(16, k4G, 16, 0), true},  // the size of a plain entry is never used
      {At(16, k4G, 16, 1), false},
  };
  std::vector<IndexEntry> entries = {At(0)};
  for (const Case& c : cases) entries.push_back(c.entry);
  WriteIndex(entries);
  CZEPHFile_BIN_TQ4 archive;
  ASSERT_TRUE(Open(&archive, "LINKDATA0.BIN"));
  for (uint32_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(archive.IsEntryAddressable(i + 1), cases[i].addressable) << i;
}

// Every entry operation answers for a number beyond the section itself, as an empty entry; those
// that refuse (expansion, new content, a start of the content) refuse it.
TEST_F(ArchiveTest, AnEntryBeyondTheSectionReadsAsEmpty) {
  // The third record starts section 1, so number 2 is a real record of the index that must not
  // show through section 0.
  WriteIndex({At(0, 16, 16, 1), At(16, 0x100, 40, 1), At(0)});
  CZEPHFile_BIN_TQ4 archive;
  ASSERT_TRUE(Open(&archive, "LINKDATA0.BIN"));
  ASSERT_EQ(archive.GetEntryCount(), 2u);
  for (uint32_t n : {2u, 3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(archive.GetEntryOffset(n), 0u);
    EXPECT_EQ(archive.GetEntryStoredSize(n), 0u);
    EXPECT_EQ(archive.GetEntrySize(n), 0u);
    EXPECT_FALSE(archive.IsEntryCompressed(n));
    IndexEntry entry = archive.GetIndexEntry(n);
    EXPECT_EQ(entry.offset + entry.size + entry.storedSize + entry.compressed, 0u);
    // Offset 0 and stored size 0 end at 0, which passes both range checks, so these two do not
    // reveal that the number is out of range.
    EXPECT_TRUE(archive.IsEntryAddressable(n));
    EXPECT_TRUE(archive.LiesInsideArchive(n));
    // ReadEntry succeeds with no bytes, whereas ReadEntryStart gives no result at all.
    EXPECT_EQ(archive.ReadEntry(n), Bytes{});
    EXPECT_FALSE(archive.ReadEntryStart(n, 12));
    EXPECT_FALSE(archive.ExpandEntry(n));
    EXPECT_FALSE(archive.ReplaceEntryContent(n, 4, [] {}));
  }
  EXPECT_EQ(archive.GetLength(), 64u);  // nothing was appended
}

}  // namespace
