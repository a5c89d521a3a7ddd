/*
 * Exercises ExpandEntry, which decodes a compressed entry, appends the plain bytes to the end of
 * its archive and points the entry's index record at them. The first fixture writes a real data
 * folder, opens archive 0 for writing and compares the bytes of both files before and after,
 * including for calls that must be refused. The second runs the same expansions through an overlay
 * and then on the disk, and expects equal results. Expansion changes the files, so each test
 * builds its folder afresh.
 */
#include "archive/entry_expansion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "archive/archive_file.h"
#include "archive/folder_files.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/overlay_file_system.h"
#include "platform/utf8.h"
#include "tests/archive_fixtures.h"
#include "tests/overlay_stores.h"

namespace {

class ExpandEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempFolder("expand"); }
  void TearDown() override { RemoveFolder(dir_); }

  // Archive 0: a plain entry, then entry 1 compressed from `content`; the archive file is then
  // made `archiveLength` bytes long (0: as written).
  bool Open(const Bytes& content, uint64_t archiveLength = 0) {
    // Two entries make entry 1 the last one in the section, so entry 2 is the first number out of
    // range.
    entries_ = {PlainEntry(PatternBytes(0, 16)), ChunkedEntry(content)};
    DataFolder folder;
    folder.archives[0] = entries_;
    // The other archives need at least one entry each, because a section exists in the index only
    // through its first record.
    for (uint32_t a = 1; a < kArchiveCount; ++a)
      folder.archives[a] = {PlainEntry(PatternBytes(a, 8))};
    folder.Write(dir_);
    // Resizing has to come before the open below, which takes the archive exclusively. Growing the
    // file adds zero bytes at its end and leaves the index records as they were, so entry 1 still
    // decodes.
    if (archiveLength) std::filesystem::resize_file(Archive(), archiveLength);
    return archive_.Open(Utf8ToWide(Archive()).c_str(),
                         CFile::kModeReadWrite | CFile::kShareExclusive);
  }
  std::string Archive() const { return dir_ + "/LINKDATA0.BIN"; }
  // The archive's bytes, read through the open archive itself: where sharing is enforced (on
  // Windows) nothing else may open it meanwhile.
  Bytes ArchiveBytes() {
    // Reading moves the file position to the end, so a caller that writes afterwards has to seek
    // first.
    Bytes bytes(archive_.GetLength());
    archive_.Seek(0, CFile::kBegin);
    EXPECT_EQ(archive_.Read(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    return bytes;
  }

  std::string dir_;
  std::vector<FolderEntry> entries_;
  CZEPHFile_BIN_TQ4 archive_;
};

TEST_F(ExpandEntryTest, CopyIsAlignedAndZeroFilled) {
  // The copy starts at the archive length rounded up to 2048, and the new length is rounded up the
  // same way. For 4097+2048 the copy goes to 6144 and ends at 8192; for 4096+2049 it starts at
  // 4096 without a gap, ends at 6145 and is padded to 8192.
  struct Case {
    uint64_t archiveLength;
    uint32_t decoded;
    uint64_t copyAt;
    uint64_t newLength;
  } cases[] = {{4096, 2048, 4096, 6144},
               {4097, 2048, 6144, 8192},
               {4096, 2049, 4096, 8192},
               {8191, 1, 8192, 10240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.archiveLength << "+" << c.decoded);
    // The previous round still holds the archive exclusively, and Open is about to rewrite that
    // file.
    archive_.Close();
    Bytes content = TextBytes(c.decoded, c.decoded);
    ASSERT_TRUE(Open(content, c.archiveLength));
    Bytes before = ArchiveBytes();
    ASSERT_TRUE(archive_.ExpandEntry(1));
    Bytes after = ArchiveBytes();
    ASSERT_EQ(after.size(), c.newLength);
    // Built in file order: the old bytes unchanged, zeros up to the copy, the content, zeros up to
    // the new length. For 8191+1 that is one zero at 8191, one content byte at 8192 and 2047 zeros
    // after it.
    Bytes expected = before;
    expected.resize(c.copyAt, 0);
    expected.insert(expected.end(), content.begin(), content.end());
    expected.resize(c.newLength, 0);
    EXPECT_EQ(after, expected);
    // The open object has to show the new record at once, without being reopened.
    EXPECT_EQ(archive_.GetEntryOffset(1), c.copyAt);
    EXPECT_EQ(archive_.GetEntryStoredSize(1), c.decoded);
    EXPECT_FALSE(archive_.IsEntryCompressed(1));
  }
}

TEST_F(ExpandEntryTest, RecordIsRewrittenAtSectionBasePlusEntry) {
  DataFolder folder = DataFolder::Generate(1);
  Bytes content = TextBytes(7, 3000);
  folder.archives[1][5] = ChunkedEntry(content);
  folder.Write(dir_);
  CZEPHFile_BIN_TQ4 archive;
  ASSERT_TRUE(archive.Open(Utf8ToWide(dir_ + "/LINKDATA1.BIN").c_str(),
                           CFile::kModeReadWrite | CFile::kShareExclusive));
  // Archive 0 has 541 entries in this folder, so archive 1's records start at 541.
  ASSERT_EQ(archive.GetSectionBase(), 541u);
  // Taken before the expansion, since the copy's offset is worked out from the old length.
  uint64_t length = archive.GetLength();
  ASSERT_TRUE(archive.ExpandEntry(5));

  // Comparing the whole index also proves that no neighbouring record was touched.
  Bytes expected = folder.IndexBytes();
  IndexEntry record{(length + 2047) / 2048 * 2048, 3000, 3000, 0};
  // Entry 5 of archive 1 is record 541 + 5 = 546, and 546 * 32 = 17472.
  SerializeIndexEntry(record, expected.data() + 17472);
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA.idx"), expected);
}

// An entry that is already uncompressed counts as a success with nothing to do, so a caller may
// repeat the call. Only a number outside the section is an error here.
TEST_F(ExpandEntryTest, SecondCallAppendsNothing) {
  ASSERT_TRUE(Open(TextBytes(1, 5000)));
  ASSERT_TRUE(archive_.ExpandEntry(1));
  Bytes once = ArchiveBytes(), index = ReadFileBytes(dir_ + "/LINKDATA.idx");
  EXPECT_TRUE(archive_.ExpandEntry(1));
  EXPECT_TRUE(archive_.ExpandEntry(0));  // never compressed
  EXPECT_EQ(ArchiveBytes(), once);
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA.idx"), index);
  EXPECT_FALSE(archive_.ExpandEntry(2));  // beyond the section
}

// Every refusal leaves archive and index exactly as they were.
TEST_F(ExpandEntryTest, RefusalsWriteNothing) {
  ASSERT_TRUE(Open(TextBytes(1, 5000)));
  Bytes archiveBefore = ArchiveBytes(), indexBefore = ReadFileBytes(dir_ + "/LINKDATA.idx");
  {
    // The archive was opened earlier, so this hold blocks only the access to the index that the
    // expansion itself needs. The block ends the hold before the index is removed below.
    CFile holder;  // someone else holds the index
    ASSERT_TRUE(holder.Open(Utf8ToWide(dir_ + "/LINKDATA.idx").c_str(),
                            CFile::kModeRead | CFile::kShareExclusive));
    EXPECT_FALSE(archive_.ExpandEntry(1));
  }
  // The record in memory must not run ahead of the index file: after a refusal it still describes
  // the compressed bytes.
  EXPECT_TRUE(archive_.IsEntryCompressed(1));
  std::filesystem::remove(dir_ + "/LINKDATA.idx");
  EXPECT_FALSE(archive_.ExpandEntry(1));
  WriteFileBytes(dir_ + "/LINKDATA.idx", indexBefore);
  EXPECT_EQ(ArchiveBytes(), archiveBefore);

  // Damaged stream: decoding fails before anything is appended.
  archive_.Close();
  ASSERT_TRUE(Open(TextBytes(1, 5000)));
  Bytes damaged = ArchiveBytes();
  // Flipping every bit guarantees that the byte changes, whatever it was. It is written through
  // the open archive because that holds the file exclusively.
  damaged[damaged.size() - 2] ^= 0xFF;
  archive_.Seek(static_cast<int64_t>(damaged.size() - 2), CFile::kBegin);
  archive_.Write(&damaged[damaged.size() - 2], 1);
  EXPECT_FALSE(archive_.ExpandEntry(1));
  EXPECT_EQ(ArchiveBytes(), damaged);
  // The folder was rebuilt from the same content, so the index bytes saved earlier are still the
  // right reference.
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA.idx"), indexBefore);
}

TEST_F(ExpandEntryTest, CopyThatWouldReach4GiBIsRefused) {
  // A sparse archive just below 4 GiB: the 2048-aligned copy would end past it.
  ASSERT_TRUE(Open(TextBytes(1, 5000), (uint64_t{1} << 32) - 4096));
  // The length is already a multiple of 2048, so the copy would start 4096 bytes below 4 GiB, and
  // its 5000 bytes do not fit there.
  EXPECT_FALSE(archive_.ExpandEntry(1));
  EXPECT_EQ(archive_.GetLength(), (uint64_t{1} << 32) - 4096);
  uint32_t offset = 0;
  // The limit applies to the content's end without its padding: 4096 bytes would end exactly at 4
  // GiB and are refused, while 4095 end one byte below it and are accepted.
  EXPECT_FALSE(archive_.GetExpansionOffset(4096, &offset));
  EXPECT_TRUE(archive_.GetExpansionOffset(4095, &offset));
  EXPECT_EQ(offset, (uint64_t{1} << 32) - 4096);
}

// Expansions over an overlay (overlay_file_system.h), with its written bytes kept in memory, in a
// scratch file, and in a scratch file that fills up part of the way through an expansion.
class ExpansionOverAnOverlayTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("overlaid-expansion");
    ChunkedOptions small;
    small.chunkSize = 0x400;
    DataFolder folder;
    folder.archives[0] = {PlainEntry(PatternBytes(1, 100)), ChunkedEntry(TextBytes(2, 5000), small),
                          ChunkedEntry(TextBytes(3, 2049), small)};
    for (uint32_t a = 1; a < kArchiveCount; ++a)
      folder.archives[a] = {PlainEntry(PatternBytes(a, 8))};
    folder.Write(dir_);
  }
  void TearDown() override { RemoveFolder(dir_); }

  static std::unique_ptr<FileHandle> Store() { return OverlayStore(GetParam(), 1500); }
  bool Open(FileSystem& files, CZEPHFile_BIN_TQ4* archive, unsigned flags) {
    return archive->Open(files, Utf8ToWide(ArchivePath(dir_, 0)).c_str(), flags);
  }
  Bytes ReadAt(CFile& file, uint64_t offset, uint32_t length) {
    Bytes bytes(length);
    file.Seek(static_cast<int64_t>(offset), CFile::kBegin);
    // A short read shortens the result, so it shows up as a difference in size and not as trailing
    // zeros.
    bytes.resize(file.Read(bytes.data(), length));
    return bytes;
  }

  std::string dir_;
};

// Two expansions in one archive over the overlay: the records and contents of the same
// expansions on the disk, and the disk untouched.
TEST_P(ExpansionOverAnOverlayTest, MatchesTheExpansionOnTheDisk) {
  Bytes index = ReadFileBytes(DataFolderIndexPath(dir_));
  OverlayFileSystem overlay(RealFileSystem(), Store());
  CZEPHFile_BIN_TQ4 overlaid;
  ASSERT_TRUE(Open(overlay, &overlaid, CFile::kModeReadWrite | CFile::kShareExclusive));
  ASSERT_TRUE(overlaid.ExpandEntry(1));
  // The second copy goes after the first, so this expansion has to see the archive length as the
  // overlay has already extended it.
  ASSERT_TRUE(overlaid.ExpandEntry(2));
  ASSERT_TRUE(overlaid.ExpandEntry(0));  // not compressed: nothing to do
  EXPECT_FALSE(overlaid.ExpandEntry(3));
  EXPECT_EQ(ReadFileBytes(DataFolderIndexPath(dir_)), index);
  overlaid.Close();
  // Reopening through the same overlay makes the records come from the index as the overlay
  // presents it, not from the first object's memory. Sharing lets the archive on the disk be
  // opened alongside.
  ASSERT_TRUE(Open(overlay, &overlaid, CFile::kModeRead | CFile::kShareDenyNone));

  CZEPHFile_BIN_TQ4 real;  // shared: the overlaid archive reads the same file meanwhile
  ASSERT_TRUE(Open(RealFileSystem(), &real, CFile::kModeReadWrite | CFile::kShareDenyNone));
  // The disk is expanded only now, after the overlay's own expansions, and in the same order: each
  // copy's offset depends on what was appended before it.
  ASSERT_TRUE(real.ExpandEntry(1));
  ASSERT_TRUE(real.ExpandEntry(2));
  for (uint32_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    IndexEntry a = overlaid.GetIndexEntry(n), b = real.GetIndexEntry(n);
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.storedSize, b.storedSize);
    EXPECT_EQ(a.compressed, b.compressed);
    EXPECT_EQ(overlaid.ReadEntry(n), real.ReadEntry(n));
  }
  uint32_t length = static_cast<uint32_t>(real.GetLength());
  EXPECT_EQ(overlaid.GetLength(), length);
  // Comparing whole archives covers the zero padding too, which reading the entries would not
  // show.
  EXPECT_EQ(ReadAt(overlaid, 0, length), ReadAt(real, 0, length));
}

INSTANTIATE_TEST_SUITE_P(Stores, ExpansionOverAnOverlayTest, ::testing::ValuesIn(kStoreKinds),
                         StoreKindName);

}  // namespace
