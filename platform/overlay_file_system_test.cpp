#include "platform/overlay_file_system.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/memory_file_system.h"
#include "platform/utf8.h"
#include "tests/overlay_stores.h"
#include "tests/platform_fixtures.h"

namespace {

// `length` bytes that depend on `seed`.
Bytes Pattern(uint32_t seed, size_t length) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + i / 251);
  return bytes;
}

// Every case runs with the written bytes kept in memory, in a scratch file, and in a scratch file
// that fills up after a few pieces, so that they lie partly in the file and partly in memory.
class OverlayFileSystemTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("overlay");
    WriteTestFile(dir_ + "/a.bin", Pattern(1, 7000));
    WriteTestFile(dir_ + "/b.bin", Pattern(2, 8));
    WriteTestFile(dir_ + "/c.bin", Pattern(3, 8));
  }
  void TearDown() override { RemoveFolder(dir_); }

  // The store the case's overlays keep their written bytes in.
  static std::unique_ptr<FileHandle> Store() { return OverlayStore(GetParam(), kScratchRoom); }

  std::wstring Path(const std::string& name) const { return Utf8ToWide(dir_ + "/" + name); }
  Bytes ReadAt(CFile& file, uint64_t offset, uint32_t length) {
    Bytes bytes(length);
    file.Seek(static_cast<int64_t>(offset), CFile::kBegin);
    bytes.resize(file.Read(bytes.data(), length));
    return bytes;
  }

  // The room of a filling scratch file: a few small writes.
  static constexpr uint64_t kScratchRoom = 1500;

  std::string dir_;
};

TEST_P(OverlayFileSystemTest, WritesAreReadBackAndNeverReachTheFile) {
  OverlayFileSystem overlay(RealFileSystem(), Store());
  CFile archive;
  // Shared, so that the disk can be read meanwhile where sharing is enforced (on Windows).
  ASSERT_TRUE(
      archive.Open(overlay, Path("a.bin").c_str(), CFile::kModeReadWrite | CFile::kShareDenyNone));
  Bytes file = ReadTestFile(dir_ + "/a.bin");
  uint64_t length = file.size();

  archive.Seek(10, CFile::kBegin);
  archive.Write("abcd", 4);
  archive.Seek(12, CFile::kBegin);
  archive.Write("XY", 2);
  archive.Seek(static_cast<int64_t>(length) - 2, CFile::kBegin);
  archive.Write("tail", 4);  // two bytes past the end

  Bytes expected = file;
  expected.resize(length + 2);
  std::copy_n("abXY", 4, expected.begin() + 10);
  std::copy_n("tail", 4, expected.end() - 4);
  EXPECT_EQ(archive.GetLength(), length + 2);
  EXPECT_EQ(ReadAt(archive, 0, static_cast<uint32_t>(length) + 100), expected);
  EXPECT_EQ(ReadAt(archive, length + 2, 10), Bytes{});
  EXPECT_EQ(ReadTestFile(dir_ + "/a.bin"), file);

  // What the overlay tells about the run: the file, its ranges, its bytes as left.
  EXPECT_EQ(overlay.ChangedFiles(), std::vector<std::wstring>{Path("a.bin")});
  std::vector<ByteRange> ranges = overlay.WrittenRanges(Path("a.bin"));
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].offset, 10u);
  EXPECT_EQ(ranges[0].length, 4u);
  EXPECT_EQ(ranges[1].offset, length - 2);
  EXPECT_EQ(ranges[1].length, 4u);
  archive.Close();
  Bytes bytes;
  ASSERT_TRUE(overlay.ReadBytes(Path("a.bin"), 8, 8, &bytes));
  EXPECT_EQ(bytes, Bytes(expected.begin() + 8, expected.begin() + 16));
}

TEST_P(OverlayFileSystemTest, CreatedFilesStartEmptyAndStayInTheOverlay) {
  OverlayFileSystem overlay(RealFileSystem(), Store());
  CFile file;
  ASSERT_TRUE(
      file.Open(overlay, Path("b.bin").c_str(), CFile::kModeReadWrite | CFile::kModeCreate));
  EXPECT_EQ(file.GetLength(), 0u);
  file.Write("new", 3);
  file.Close();
  CFile again, missing;
  ASSERT_TRUE(again.Open(overlay, Path("b.bin").c_str(), CFile::kModeRead));
  EXPECT_EQ(ReadAt(again, 0, 10), Bytes({'n', 'e', 'w'}));
  EXPECT_EQ(ReadTestFile(dir_ + "/b.bin"), Pattern(2, 8));
  EXPECT_FALSE(missing.Open(overlay, Path("absent").c_str(), CFile::kModeRead));
  EXPECT_THROW(again.Write("x", 1), CFileException);
}

// Random writes over a file, some past its end, some over each other: every read of the overlay
// is what a model of the file holds, and the written ranges are the bytes the model saw written.
TEST_P(OverlayFileSystemTest, RandomWritesReadBackAsAModelOfTheFile) {
  OverlayFileSystem overlay(RealFileSystem(), Store());
  CFile file;
  ASSERT_TRUE(file.Open(overlay, Path("c.bin").c_str(), CFile::kModeReadWrite));
  Bytes model = Pattern(3, 8);
  std::vector<bool> written(model.size());
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int step = 0; step < 400; ++step) {
    uint64_t at = next(static_cast<uint32_t>(model.size()) + 64);
    Bytes bytes(next(200), static_cast<uint8_t>(step));
    file.Seek(static_cast<int64_t>(at), CFile::kBegin);
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (at + bytes.size() > model.size()) {
      model.resize(at + bytes.size());
      written.resize(model.size());
    }
    std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<std::ptrdiff_t>(at));
    std::fill_n(written.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), true);
    uint64_t from = next(static_cast<uint32_t>(model.size()));
    uint32_t count = next(500);
    Bytes expected(model.begin() + static_cast<std::ptrdiff_t>(from),
                   model.begin() +
                       static_cast<std::ptrdiff_t>(std::min<uint64_t>(model.size(), from + count)));
    ASSERT_EQ(ReadAt(file, from, count), expected) << "step " << step;
  }
  EXPECT_EQ(ReadAt(file, 0, static_cast<uint32_t>(model.size())), model);
  std::vector<bool> ranges(model.size());
  std::optional<uint64_t> previousEnd;
  for (const ByteRange& range : overlay.WrittenRanges(Path("c.bin"))) {
    if (previousEnd) {
      EXPECT_GT(range.offset, *previousEnd) << "touching ranges merge";
    }
    std::fill_n(ranges.begin() + static_cast<std::ptrdiff_t>(range.offset), range.length, true);
    previousEnd = range.offset + range.length;
  }
  EXPECT_EQ(ranges, written);
}

INSTANTIATE_TEST_SUITE_P(Stores, OverlayFileSystemTest, ::testing::ValuesIn(kStoreKinds),
                         StoreKindName);

// Resizing, removing and renaming stay in the overlay like writes: the files underneath keep
// every byte and name.
TEST(OverlayJournalOperationsTest, ResizeRemoveAndRenameStayInTheOverlay) {
  MemoryFileSystem base;
  base.SetFile(L"dir/a", {1, 2, 3, 4, 5, 6});
  base.SetFile(L"dir/b", {7, 8});
  OverlayFileSystem overlay(base);
  auto read = [&](const wchar_t* path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(overlay.ReadBytes(path, 0, 100, &bytes));
    return bytes;
  };
  {
    CFile file;
    ASSERT_TRUE(file.Open(overlay, L"dir/a", CFile::kModeReadWrite | CFile::kShareExclusive));
    file.Seek(4, CFile::kBegin);
    file.Write("\x09\x09", 2);
    file.SetLength(3);  // cuts the write and what lay underneath
    EXPECT_EQ(file.Seek(0, CFile::kCurrent), 6u);
    file.SetLength(5);
    file.Seek(4, CFile::kBegin);
    file.Write("\x0a", 1);
  }
  EXPECT_EQ(read(L"dir/a"), Bytes({1, 2, 3, 0, 10}));
  EXPECT_EQ(overlay.GetInfo(L"dir/a").size, 5u);
  std::vector<ByteRange> ranges = overlay.WrittenRanges(L"dir/a");
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].offset, 4u);

  CFileException error;
  EXPECT_TRUE(overlay.Rename(L"dir/a", L"dir/b", &error));
  EXPECT_EQ(read(L"dir/b"), Bytes({1, 2, 3, 0, 10}));
  EXPECT_EQ(overlay.GetInfo(L"dir/a").kind, FileKind::kMissing);
  CFile missing;
  EXPECT_FALSE(missing.Open(overlay, L"dir/a", CFile::kModeRead));
  EXPECT_FALSE(overlay.Rename(L"dir/a", L"dir/c", &error));
  EXPECT_EQ(error.Describe(), L"Rename failed on a: No such file or directory");
  EXPECT_FALSE(overlay.Rename(L"dir/b", L"dir", &error));

  EXPECT_TRUE(overlay.Remove(L"dir/b", &error));
  EXPECT_EQ(overlay.GetInfo(L"dir/b").kind, FileKind::kMissing);
  EXPECT_FALSE(overlay.Remove(L"dir/b", &error));
  EXPECT_EQ(error.GetOperation(), CFileException::kRemove);
  {
    CFile again;  // made anew by a create
    ASSERT_TRUE(again.Open(overlay, L"dir/b", CFile::kModeReadWrite | CFile::kModeCreate));
    again.Write("\x05", 1);
  }
  EXPECT_EQ(read(L"dir/b"), Bytes({5}));
  overlay.FlushFolder(L"dir");
  EXPECT_EQ(overlay.ChangedFiles(), (std::vector<std::wstring>{L"dir/a", L"dir/b"}));
  EXPECT_EQ(base.GetFile(L"dir/a"), Bytes({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(base.GetFile(L"dir/b"), Bytes({7, 8}));
  EXPECT_EQ(base.FolderFlushes(), 0u);
}

// A file only resized (an archive cut back) counts as changed.
TEST(OverlayJournalOperationsTest, AResizedFileIsChanged) {
  MemoryFileSystem base;
  base.SetFile(L"dir/a", {1, 2, 3});
  OverlayFileSystem overlay(base);
  CFile file;
  ASSERT_TRUE(file.Open(overlay, L"dir/a", CFile::kModeReadWrite));
  file.SetLength(1);
  EXPECT_EQ(overlay.ChangedFiles(), std::vector<std::wstring>{L"dir/a"});
  EXPECT_EQ(base.GetFile(L"dir/a"), Bytes({1, 2, 3}));
}

// An exclusive create over the overlay takes a name free here; two names are one file when they
// share a state here or a file underneath.
TEST(OverlayJournalOperationsTest, CreateNewAndSameFileSeeTheOverlay) {
  MemoryFileSystem base;
  base.SetFile(L"dir/a", {1, 2, 3});
  ASSERT_TRUE(base.AddLink(L"dir/a", L"dir/link"));
  base.SetFile(L"dir/b", {4});
  OverlayFileSystem overlay(base);
  const unsigned flags = CFile::kModeReadWrite | CFile::kModeCreateNew;
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(overlay, L"dir/a", flags, &error));
  EXPECT_EQ(error.Describe(), L"Open failed on a: File exists");
  ASSERT_TRUE(file.Open(overlay, L"dir/new", flags, &error));
  file.Write("n", 1);
  file.Close();
  EXPECT_FALSE(file.Open(overlay, L"dir/new", flags, &error));
  EXPECT_FALSE(base.GetFile(L"dir/new"));
  EXPECT_TRUE(overlay.Remove(L"dir/b", &error));
  ASSERT_TRUE(file.Open(overlay, L"dir/b", flags, &error));  // free here once removed
  file.Close();

  EXPECT_TRUE(overlay.IsSameFile(L"dir/a", L"dir/link"));
  EXPECT_TRUE(overlay.IsSameFile(L"dir/new", L"dir/new"));
  EXPECT_FALSE(overlay.IsSameFile(L"dir/new", L"dir/a"));
  EXPECT_TRUE(overlay.Rename(L"dir/a", L"dir/moved", &error));
  EXPECT_TRUE(overlay.IsSameFile(L"dir/moved", L"dir/link"));
  EXPECT_FALSE(overlay.IsSameFile(L"dir/a", L"dir/link"));  // removed here
  EXPECT_TRUE(overlay.SetExecutable(L"dir/moved", true, &error));
  EXPECT_FALSE(overlay.SetExecutable(L"dir/a", true, &error));
  EXPECT_EQ(error.GetOperation(), CFileException::kSetMode);
  EXPECT_FALSE(base.IsExecutable(L"dir/link"));
}

}  // namespace
