#include "tools/patch/manifest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "archive/motion_locator.h"
#include "authoring/file_bytes.h"
#include "platform/file_system.h"

namespace {

namespace fs = std::filesystem;

class ManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("linkpatch-manifest-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Reads `text` as the manifest "patch.txt" of a layout-1 patch.
  bool Read(const std::string& text, std::vector<PatchPayload>* records,
            std::vector<ManifestProblem>* problems) {
    std::string path = (folder_ / "patch.txt").string();
    WriteFileBytes(path, Bytes(text.begin(), text.end()));
    std::vector<ManifestProblem> warnings;
    return ReadManifest(RealFileSystem(), path, 1, records, nullptr, problems, &warnings);
  }

  fs::path folder_;
};

// Every name the writer may be given reads back as itself, whether the writer quotes it or not.
TEST_F(ManifestTest, QuotedPathsReadBackAsWritten) {
  const struct {
    std::string name;
    std::string written;
  } kCases[] = {
      {"a.bin", "a.bin"},
      {"my file.bin", "\"my file.bin\""},
      {" lead.bin", "\" lead.bin\""},
      {"trail.bin ", "\"trail.bin \""},
      {"tab\t.bin", "\"tab\t.bin\""},
      {"#hash.bin", "\"#hash.bin\""},
      {"say \"hi\".bin", "\"say \"\"hi\"\".bin\""},
      {"\"start.bin", "\"\"\"start.bin\""},
      {"sub\\back slash.bin", "\"sub\\back slash.bin\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteManifestPath(c.name), c.written);
    WriteFileBytes((folder_ / c.name).string(), Bytes(10, 1));
    std::vector<PatchPayload> records;
    std::vector<ManifestProblem> problems;
    for (const char* end : {"\n", "\r\n", "  # a comment\n"}) {
      records.clear();
      ASSERT_TRUE(Read("3 7 entry " + QuoteManifestPath(c.name) + end, &records, &problems))
          << problems[0].reason;
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].path, (folder_ / c.name).string());
      EXPECT_EQ(records[0].length, 10u);
    }
  }
}

// What read before quotes were known still reads so: a path with inner spaces or quotes, a
// comment after it.
TEST_F(ManifestTest, UnquotedPathsReadAsBefore) {
  WriteFileBytes((folder_ / "my a.bin").string(), Bytes(10, 1));
  WriteFileBytes((folder_ / "a\"b.bin").string(), Bytes(10, 1));
  std::vector<PatchPayload> records;
  std::vector<ManifestProblem> problems;
  ASSERT_TRUE(Read("3 7 entry my a.bin\n3 8 entry  a\"b.bin  # \"x\"\n", &records, &problems))
      << problems[0].reason;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].path, (folder_ / "my a.bin").string());
  EXPECT_EQ(records[1].path, (folder_ / "a\"b.bin").string());
}

// A byte-order mark is no part of the first line; a line of the mark alone is blank.
TEST_F(ManifestTest, AByteOrderMarkIsSkipped) {
  WriteFileBytes((folder_ / "a.bin").string(), Bytes(kMotionBlockSize, 1));
  for (const std::string& text :
       {std::string("\xEF\xBB\xBF"
                    "0 3 motion a.bin\n"),
        std::string("\xEF\xBB\xBF\n0 3 motion a.bin\n"),
        std::string("\xEF\xBB\xBF# made by hand\r\n0 3 motion a.bin\r\n")}) {
    SCOPED_TRACE(text);
    std::vector<PatchPayload> records;
    std::vector<ManifestProblem> problems;
    ASSERT_TRUE(Read(text, &records, &problems)) << problems[0].reason;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].archive, 0u);
    EXPECT_EQ(records[0].entry, 3u);
  }
}

// A delta line names the content before and after, each plain or quoted; the payload is the
// delta of one to the other, the record's +20 field the new size.
TEST_F(ManifestTest, ADeltaLineNamesTheContentBeforeAndAfter) {
  Bytes before(5000, 7), after(5000, 7);
  after.insert(after.begin() + 2500, 16, 9);
  WriteFileBytes((folder_ / "old.bin").string(), before);
  WriteFileBytes((folder_ / "new file.bin").string(), after);
  for (const char* line : {"2 5 delta old.bin \"new file.bin\"\n",
                           "2 5 delta \"old.bin\" \"new file.bin\"  # a comment\n"}) {
    SCOPED_TRACE(line);
    std::vector<PatchPayload> records;
    std::vector<ManifestProblem> problems;
    ASSERT_TRUE(Read(line, &records, &problems)) << problems[0].reason;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, kKindDelta);
    EXPECT_EQ(records[0].contentOffset, after.size());
    EXPECT_EQ(records[0].length, records[0].bytes.size());
    EXPECT_LT(records[0].length, 40u);
  }
  const struct {
    const char* line;
    const char* reason;
  } kRefused[] = {
      {"2 5 delta old.bin\n", "expected ARCHIVE ENTRY delta OLD-FILE NEW-FILE"},
      {"2 5 delta old.bin missing.bin\n", "cannot read payload"},
      {"2 0 delta old.bin \"new file.bin\"\n", "new content cannot be given to entry 0"},
      {"2 5 delta old.bin \"new file.bin\" more\n", "unexpected \"more\" after NEW-FILE"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.line);
    std::vector<PatchPayload> records;
    std::vector<ManifestProblem> problems;
    EXPECT_FALSE(Read(c.line, &records, &problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].reason.rfind(c.reason, 0), 0u) << problems[0].reason;
  }
}

}  // namespace
