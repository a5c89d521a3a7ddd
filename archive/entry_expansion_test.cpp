#include "archive/entry_expansion.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_file.h"
#include "platform/file.h"
#include "platform/utf8.h"
#include "tests/fixtures.h"

namespace {

class ExpandEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempFolder("expand"); }
  void TearDown() override { RemoveFolder(dir_); }

  // Archive 0: a plain entry, then entry 1 compressed from `content`; the archive file is then
  // made `archiveLength` bytes long (0: as written).
  bool Open(const Bytes& content, uint64_t archiveLength = 0) {
    entries_ = {PlainEntry(PatternBytes(0, 16)), ChunkedEntry(content)};
    DataFolder folder;
    folder.archives[0] = entries_;
    for (uint32_t a = 1; a < kArchiveCount; ++a)
      folder.archives[a] = {PlainEntry(PatternBytes(a, 8))};
    folder.Write(dir_);
    if (archiveLength) std::filesystem::resize_file(Archive(), archiveLength);
    return archive_.Open(Utf8ToWide(Archive()).c_str(),
                         CFile::kModeReadWrite | CFile::kShareExclusive);
  }
  std::string Archive() const { return dir_ + "/LINKDATA0.BIN"; }
  // The archive's bytes, read through the open archive itself: where sharing is enforced (on
  // Windows) nothing else may open it meanwhile.
  Bytes ArchiveBytes() {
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
    archive_.Close();
    Bytes content = TextBytes(c.decoded, c.decoded);
    ASSERT_TRUE(Open(content, c.archiveLength));
    Bytes before = ArchiveBytes();
    ASSERT_TRUE(archive_.ExpandEntry(1));
    Bytes after = ArchiveBytes();
    ASSERT_EQ(after.size(), c.newLength);
    Bytes expected = before;
    expected.resize(c.copyAt, 0);
    expected.insert(expected.end(), content.begin(), content.end());
    expected.resize(c.newLength, 0);
    EXPECT_EQ(after, expected);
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
  ASSERT_EQ(archive.GetSectionBase(), 541u);
  uint64_t length = archive.GetLength();
  ASSERT_TRUE(archive.ExpandEntry(5));

  Bytes expected = folder.IndexBytes();
  IndexEntry record{(length + 2047) / 2048 * 2048, 3000, 3000, 0};
  SerializeIndexEntry(record, expected.data() + 17472);
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA.idx"), expected);
}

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
    CFile holder;  // someone else holds the index
    ASSERT_TRUE(holder.Open(Utf8ToWide(dir_ + "/LINKDATA.idx").c_str(),
                            CFile::kModeRead | CFile::kShareExclusive));
    EXPECT_FALSE(archive_.ExpandEntry(1));
  }
  EXPECT_TRUE(archive_.IsEntryCompressed(1));
  std::filesystem::remove(dir_ + "/LINKDATA.idx");
  EXPECT_FALSE(archive_.ExpandEntry(1));
  WriteFileBytes(dir_ + "/LINKDATA.idx", indexBefore);
  EXPECT_EQ(ArchiveBytes(), archiveBefore);

  // Damaged stream: decoding fails before anything is appended.
  archive_.Close();
  ASSERT_TRUE(Open(TextBytes(1, 5000)));
  Bytes damaged = ArchiveBytes();
  damaged[damaged.size() - 2] ^= 0xFF;
  archive_.Seek(static_cast<int64_t>(damaged.size() - 2), CFile::kBegin);
  archive_.Write(&damaged[damaged.size() - 2], 1);
  EXPECT_FALSE(archive_.ExpandEntry(1));
  EXPECT_EQ(ArchiveBytes(), damaged);
  EXPECT_EQ(ReadFileBytes(dir_ + "/LINKDATA.idx"), indexBefore);
}

TEST_F(ExpandEntryTest, CopyThatWouldReach4GiBIsRefused) {
  // A sparse archive just below 4 GiB: the 2048-aligned copy would end past it.
  ASSERT_TRUE(Open(TextBytes(1, 5000), (uint64_t{1} << 32) - 4096));
  EXPECT_FALSE(archive_.ExpandEntry(1));
  EXPECT_EQ(archive_.GetLength(), (uint64_t{1} << 32) - 4096);
  uint32_t offset = 0;
  EXPECT_FALSE(archive_.GetExpansionOffset(4096, &offset));
  EXPECT_TRUE(archive_.GetExpansionOffset(4095, &offset));
  EXPECT_EQ(offset, (uint64_t{1} << 32) - 4096);
}

}  // namespace
