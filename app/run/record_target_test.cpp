// The decision for one record, in process over an in-memory folder: what it refuses before
// anything is written, what it expands, and the bytes it reports.
#include "app/run/record_target.h"

#include <gtest/gtest.h>

#include "archive/archive_file.h"
#include "archive/motion_locator.h"
#include "platform/memory_file_system.h"
#include "platform/overlay_file_system.h"
#include "tests/fixtures.h"

namespace {

std::wstring ArchivePath(uint32_t a) {
  return L"data/" + ArchiveFileName(a);
}
const std::wstring kIndexPath = std::wstring(L"data/") + kIndexFileName;

PatchRecord Record(uint32_t kind, uint32_t payloadLength, uint32_t contentOffset = 0) {
  PatchRecord record;
  record.kind = kind;
  record.payloadLength = payloadLength;
  record.contentOffset = contentOffset;
  return record;
}

// A compressed entry whose content starts with no motion header and whose last chunk is damaged:
// only a whole decode would find the damage.
FolderEntry NoMotionLastChunkDamaged() {
  ChunkedOptions options;
  options.chunkSize = 1024;
  FolderEntry entry = ChunkedEntry(TextBytes(3, 3000), options);
  entry.stored[entry.stored.size() - 3] ^= 0xFF;
  return entry;
}

// LINKDATA1: entry 0 a compressed motion container, 1 plain, 2 a compressed motion container, 3 a
// compressed entry without one, 4 plain bytes that run past the archive's end, 5 plain bytes that
// lie past it where entry 2's copy will go. LINKDATA2: entry 0 compressed with size 0.
class RecordTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bytes motion = MakeMotionContainer(4, 2);
    folder_.archives[0] = {PlainEntry(PatternBytes(0, 16))};
    folder_.archives[1] = {ChunkedEntry(MakeMotionContainer(3, 1)),
                           PlainEntry(PatternBytes(1, 40)),
                           ChunkedEntry(motion),
                           NoMotionLastChunkDamaged(),
                           PlainEntry(PatternBytes(4, 32)),
                           PlainEntry(PatternBytes(5, 16))};
    FolderEntry emptyCompressed = PlainEntry(PatternBytes(6, 64));
    emptyCompressed.size = 0;
    emptyCompressed.compressed = true;
    folder_.archives[2] = {emptyCompressed, PlainEntry(PatternBytes(7, 16))};
    folder_.archives[3] = {PlainEntry(PatternBytes(8, 16))};
    uint64_t length = folder_.ArchiveBytes(1).size();
    folder_.archives[1][4].storedSizeOverride = length - folder_.OffsetOf(1, 4) + 1;
    copyAt_ = (length + kArchiveBlockBytes - 1) / kArchiveBlockBytes * kArchiveBlockBytes;
    folder_.archives[1][5].offsetOverride = copyAt_ + 64;
    for (uint32_t a = 0; a < kArchiveCount; ++a) files_.SetFile(ArchivePath(a), Archive(a));
    files_.SetFile(kIndexPath, folder_.IndexBytes());
  }

  Bytes Archive(uint32_t a) const { return folder_.ArchiveBytes(a); }
  bool Open(CZEPHFile_BIN_TQ4* archive, uint32_t a, FileSystem* files = nullptr) {
    return archive->Open(files ? *files : files_, ArchivePath(a).c_str(),
                         CFile::kModeReadWrite | CFile::kShareExclusive);
  }
  void ExpectUnchanged() {
    for (uint32_t a = 0; a < kArchiveCount; ++a)
      EXPECT_EQ(*files_.GetFile(ArchivePath(a)), Archive(a)) << a;
    EXPECT_EQ(*files_.GetFile(kIndexPath), folder_.IndexBytes());
  }

  DataFolder folder_;
  MemoryFileSystem files_;
  uint64_t copyAt_ = 0;
};

// Entry 0's offset 0 is what marks where its section starts: expanding it gave it another offset,
// so the index lost a section and a second run found "Invalid LINKDATA0.BIN". Such a record is
// refused, on the line of an expansion that cannot be done, and nothing is written.
TEST_F(RecordTargetTest, ASectionsFirstEntryIsNeverExpanded) {
  const struct {
    const char* name;
    uint32_t archive;
  } cases[] = {{"a compressed motion container", 1}, {"a compressed entry of size 0", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CZEPHFile_BIN_TQ4 archive;
    ASSERT_TRUE(Open(&archive, c.archive));
    RecordTarget target = ResolveRecordTarget(archive, Record(kKindMotion, kMotionBlockSize), 0);
    EXPECT_EQ(target.outcome, RecordOutcome::kCantExpandSectionStart);
    EXPECT_STREQ(RecordOutcomeMessage(target.outcome), L"\tCan't expand motion data\n");
    EXPECT_FALSE(target.expands);
    EXPECT_FALSE(archive.ExpandEntry(0));
    EXPECT_TRUE(archive.IsEntryCompressed(0));
  }
  ExpectUnchanged();
  // Every archive still finds its own section.
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    CZEPHFile_BIN_TQ4 archive;
    ASSERT_TRUE(Open(&archive, a));
    EXPECT_EQ(archive.GetEntryCount(), folder_.archives[a].size()) << a;
  }
}

// The motion header is checked in the decoded start: an entry without one is refused without
// being expanded (it was expanded whole first, hundreds of MB on real entries). This one's last
// chunk is damaged, which only a whole decode would find.
TEST_F(RecordTargetTest, ACompressedEntryWithoutAMotionHeaderIsNotExpanded) {
  CZEPHFile_BIN_TQ4 archive;
  ASSERT_TRUE(Open(&archive, 1));
  RecordTarget target = ResolveRecordTarget(archive, Record(kKindMotion, kMotionBlockSize), 3);
  EXPECT_EQ(target.outcome, RecordOutcome::kCantLocateMotion);
  EXPECT_FALSE(target.expands);
  EXPECT_TRUE(archive.IsEntryCompressed(3));
  EXPECT_EQ(archive.GetLength(), Archive(1).size());
  ExpectUnchanged();
}

// An entry whose stored bytes do not lie inside its archive is refused on a line of its own: a
// write there grew the archive to reach it (to 3 GB for a real index). Bytes appended by an
// expansion since the archive was opened do not make a place inside it: entry 5 points into
// where entry 2's copy goes.
TEST_F(RecordTargetTest, AnEntryOutsideItsArchiveIsRefused) {
  CZEPHFile_BIN_TQ4 archive;
  ASSERT_TRUE(Open(&archive, 1));
  for (uint32_t kind : {kKindWholeEntry, kKindMotion}) {
    for (uint32_t n : {4u, 5u}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << ", entry " << n);
      RecordTarget target = ResolveRecordTarget(archive, Record(kind, 16), n);
      EXPECT_EQ(target.outcome, RecordOutcome::kOutsideArchive);
      EXPECT_STREQ(RecordOutcomeMessage(target.outcome), L"\tEntry lies outside its archive\n");
      EXPECT_EQ(target.size, 0u);
    }
  }
  RecordTarget expanded = ResolveRecordTarget(archive, Record(kKindMotion, kMotionBlockSize), 2);
  ASSERT_EQ(expanded.outcome, RecordOutcome::kWrite);
  ASSERT_EQ(archive.GetEntryOffset(2), copyAt_);
  EXPECT_EQ(ResolveRecordTarget(archive, Record(kKindWholeEntry, 16), 5).outcome,
            RecordOutcome::kOutsideArchive);
  // The copy itself lies inside.
  EXPECT_EQ(ResolveRecordTarget(archive, Record(kKindMotion, kMotionBlockSize), 2).outcome,
            RecordOutcome::kWrite);
}

// The bytes each decision targets, and the entry's stored bytes as it found them.
TEST_F(RecordTargetTest, ReportsTheBytesItTargets) {
  CZEPHFile_BIN_TQ4 archive;
  ASSERT_TRUE(Open(&archive, 1));
  uint32_t at1 = static_cast<uint32_t>(folder_.OffsetOf(1, 1));
  uint32_t at2 = static_cast<uint32_t>(folder_.OffsetOf(1, 2));
  uint32_t stored2 = static_cast<uint32_t>(folder_.archives[1][2].stored.size());
  uint32_t copy = static_cast<uint32_t>(copyAt_);
  const struct {
    const char* name;
    uint32_t n;
    PatchRecord record;
    RecordOutcome outcome;
    uint32_t offset, size, entryOffset, entryStoredSize;
    bool expands;
  } cases[] = {
      {"whole entry", 1, Record(kKindWholeEntry, 40), RecordOutcome::kWrite, at1, 40, at1, 40,
       false},
      {"whole entry, other length", 1, Record(kKindWholeEntry, 41), RecordOutcome::kLengthMismatch,
       at1, 40, at1, 40, false},
      {"compressed, whole entry", 2, Record(kKindWholeEntry, 40), RecordOutcome::kCantExpandData, 0,
       0, at2, stored2, false},
      {"motion, expanded", 2, Record(kKindMotion, kMotionBlockSize), RecordOutcome::kWrite,
       copy + 32, kMotionBlockSize, at2, stored2, true},
      {"motion, in the copy", 2, Record(kKindMotion, 1), RecordOutcome::kLengthMismatch, copy + 32,
       kMotionBlockSize, copy, static_cast<uint32_t>(MakeMotionContainer(4, 2).size()), false},
      {"beyond the section", 9, Record(kKindWholeEntry, 1), RecordOutcome::kLengthMismatch, 0, 0, 0,
       0, false},
      {"unsupported kind", 1, Record(7, 1), RecordOutcome::kUnsupportedKind, 0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordTarget target = ResolveRecordTarget(archive, c.record, c.n);
    EXPECT_EQ(target.outcome, c.outcome);
    EXPECT_EQ(target.offset, c.offset);
    EXPECT_EQ(target.size, c.size);
    EXPECT_EQ(target.entryOffset, c.entryOffset);
    EXPECT_EQ(target.entryStoredSize, c.entryStoredSize);
    EXPECT_EQ(target.expands, c.expands);
  }
}

// New content and bytes at an offset: what each decides, with its line, before anything is
// written. Only bytes at an offset into a compressed entry expand it, and only once its range is
// known to lie inside the decoded size.
TEST_F(RecordTargetTest, DecidesNewContentAndBytesAtAnOffset) {
  uint32_t at1 = static_cast<uint32_t>(folder_.OffsetOf(1, 1));
  uint32_t copy = static_cast<uint32_t>(copyAt_);
  uint32_t motionSize = static_cast<uint32_t>(MakeMotionContainer(4, 2).size());
  const struct {
    const char* name;
    uint32_t archive, n;
    PatchRecord record;
    RecordOutcome outcome;
    const wchar_t* line;
    uint32_t offset, size;
    bool expands, newContent;
  } cases[] = {
      {"new content, longer", 1, 1, Record(kKindNewContent, 100), RecordOutcome::kWrite, L"Done\n",
       copy, 100, false, true},
      {"new content, compressed", 1, 3, Record(kKindNewContent, 7), RecordOutcome::kWrite,
       L"Done\n", copy, 7, false, true},
      {"new content, first entry", 1, 0, Record(kKindNewContent, 7),
       RecordOutcome::kCantMoveSectionStart, L"\tCan't move the archive's first entry\n", 0, 0,
       false, false},
      {"new content, beyond the section", 1, 6, Record(kKindNewContent, 7),
       RecordOutcome::kNoSuchEntry, L"\tNo such entry\n", 0, 0, false, false},
      {"new content, outside its archive", 1, 4, Record(kKindNewContent, 7),
       RecordOutcome::kOutsideArchive, L"\tEntry lies outside its archive\n", 0, 0, false, false},
      {"bytes", 1, 1, Record(kKindBytes, 4, 8), RecordOutcome::kWrite, L"Done\n", at1 + 8, 4, false,
       false},
      {"bytes, to the end", 1, 1, Record(kKindBytes, 40), RecordOutcome::kWrite, L"Done\n", at1, 40,
       false, false},
      {"bytes, one past the end", 1, 1, Record(kKindBytes, 4, 37), RecordOutcome::kRangePastEntry,
       L"\tData lies past the entry's end\n", 0, 0, false, false},
      {"bytes, offset wraps", 1, 1, Record(kKindBytes, 2, 0xFFFFFFFF),
       RecordOutcome::kRangePastEntry, L"\tData lies past the entry's end\n", 0, 0, false, false},
      {"bytes, compressed", 1, 2, Record(kKindBytes, 4, 100), RecordOutcome::kWrite, L"Done\n",
       copy + 100, 4, true, false},
      {"bytes, compressed, past its decoded end", 1, 2, Record(kKindBytes, 1, motionSize),
       RecordOutcome::kRangePastEntry, L"\tData lies past the entry's end\n", 0, 0, false, false},
      {"bytes, compressed first entry", 1, 0, Record(kKindBytes, 4),
       RecordOutcome::kCantExpandEntrySectionStart, L"\tCan't expand entry data\n", 0, 0, false,
       false},
      {"bytes, compressed and damaged", 1, 3, Record(kKindBytes, 4),
       RecordOutcome::kCantExpandEntry, L"\tCan't expand entry data\n", 0, 0, false, false},
      {"bytes, beyond the section", 1, 6, Record(kKindBytes, 4), RecordOutcome::kNoSuchEntry,
       L"\tNo such entry\n", 0, 0, false, false},
      {"bytes, size 0 compressed", 2, 0, Record(kKindBytes, 1), RecordOutcome::kRangePastEntry,
       L"\tData lies past the entry's end\n", 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    CZEPHFile_BIN_TQ4 archive;
    ASSERT_TRUE(Open(&archive, c.archive));
    RecordTarget target = ResolveRecordTarget(archive, c.record, c.n);
    EXPECT_EQ(target.outcome, c.outcome);
    EXPECT_STREQ(RecordOutcomeMessage(target.outcome), c.line);
    EXPECT_EQ(target.offset, c.offset);
    EXPECT_EQ(target.size, c.size);
    EXPECT_EQ(target.expands, c.expands);
    EXPECT_EQ(target.newContent, c.newContent);
    if (!c.expands) ExpectUnchanged();
  }
}

// New content is appended on a 2048-byte boundary with zero fill after it, exactly as an
// expansion appends, and the entry's index record points at it, uncompressed: a compressed entry
// too, and the archive opened again reads it there.
TEST_F(RecordTargetTest, NewContentIsAppendedAndTheIndexPointsAtIt) {
  for (uint32_t n : {1u, 3u}) {
    SCOPED_TRACE(n);
    SetUp();
    CZEPHFile_BIN_TQ4 archive;
    ASSERT_TRUE(Open(&archive, 1));
    Bytes content = PatternBytes(20, 3000);
    RecordTarget target = ResolveRecordTarget(
        archive, Record(kKindNewContent, static_cast<uint32_t>(content.size())), n);
    ASSERT_EQ(target.outcome, RecordOutcome::kWrite);
    WriteRecord(archive, n, target,
                [&] { archive.Write(content.data(), static_cast<uint32_t>(content.size())); });
    archive.Close();

    Bytes expected = Archive(1);
    expected.resize(copyAt_, 0);
    expected.insert(expected.end(), content.begin(), content.end());
    expected.resize((expected.size() + 2047) / 2048 * 2048, 0);
    EXPECT_EQ(*files_.GetFile(ArchivePath(1)), expected);
    CZEPHFile_BIN_TQ4 again;
    ASSERT_TRUE(Open(&again, 1));
    EXPECT_FALSE(again.IsEntryCompressed(n));
    EXPECT_EQ(again.GetEntryOffset(n), copyAt_);
    EXPECT_EQ(again.GetEntrySize(n), content.size());
    EXPECT_EQ(again.ReadEntry(n), content);
    // The other entries are as they were.
    EXPECT_EQ(again.IsEntryCompressed(n == 1 ? 3 : 1), n == 1);
    if (n == 3) {
      EXPECT_EQ(again.ReadEntry(1), folder_.archives[1][1].stored);
    }
  }
}

// A backup made with hard links (cp -al) shares the folder's bytes: a patched archive or index
// with another name changed the backup too. Opened for writing, either is refused, naming the
// file and why; read-only, as the authors' tool reads, it opens. Over an overlay the refusal is
// the same, so a plan foresees it.
TEST_F(RecordTargetTest, AnArchiveOrIndexWithOtherNamesIsNotOpenedForWriting) {
  const struct {
    const char* name;
    std::wstring linked;
    const wchar_t* refused;
  } cases[] = {{"the archive", ArchivePath(1), L"LINKDATA1.BIN"},
               {"the index", kIndexPath, kIndexFileName}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_TRUE(files_.AddLink(c.linked, L"backup/" + FileNameOf(c.linked)));
    OverlayFileSystem overlay(files_);
    for (FileSystem* files :
         {static_cast<FileSystem*>(&files_), static_cast<FileSystem*>(&overlay)}) {
      CZEPHFile_BIN_TQ4 archive;
      CFileException error;
      EXPECT_FALSE(archive.Open(*files, ArchivePath(1).c_str(),
                                CFile::kModeReadWrite | CFile::kShareExclusive, &error));
      EXPECT_FALSE(archive.IsOpen());
      EXPECT_EQ(error.FileName(), c.refused);
      EXPECT_EQ(error.OsText(), kOtherNamesText);
      EXPECT_FALSE(error.IsHeldByAnother());
      EXPECT_TRUE(archive.Open(*files, ArchivePath(1).c_str(), CFile::kModeRead));
    }
    files_.RemoveFile(L"backup/" + FileNameOf(c.linked));
    CZEPHFile_BIN_TQ4 archive;
    EXPECT_TRUE(Open(&archive, 1));
  }
}

}  // namespace
