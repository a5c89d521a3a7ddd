// The tool in process, on a data folder and patches held in memory: the paths exist nowhere on
// disk, so a command that reached a file around the file system it is given would fail here.
#include "tools/cli/tool.h"

#include <gtest/gtest.h>

#include "app/check_section_writer.h"
#include "app/content_hash.h"
#include "authoring/data_folder.h"
#include "authoring/sample_bytes.h"
#include "platform/failing_file_system.h"
#include "platform/memory_file_system.h"
#include "platform/utf8.h"

namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun RunInProcess(FileSystem& files, const Words& words) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = RunTool(files, words, "0.0");
  std::string out = testing::internal::GetCapturedStdout();
  return {status, out, testing::internal::GetCapturedStderr()};
}

// A layout-1 folder at "mem/data", and patches of one whole-entry record for LINKDATA1 entry 10:
// "mem/hashed.exe" with its before and after hashes, "mem/plain.exe" without.
class ToolInMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataFolder folder = DataFolder::Generate(1);
    for (uint32_t a = 0; a < kArchiveCount; ++a)
      files_.SetFile(L"mem/data/" + ArchiveFileName(a), folder.ArchiveBytes(a));
    files_.SetFile(L"mem/data/" + std::wstring(kIndexFileName), folder.IndexBytes());
    const Bytes& before = folder.archives[1][10].stored;
    Bytes payload = PatternBytes(7, static_cast<uint32_t>(before.size()));
    std::vector<PayloadRecord> records = {{1, 10, kKindWholeEntry, payload}};
    std::vector<RecordStates> states = {
        {HashBytes(before.data(), before.size()), HashBytes(payload.data(), payload.size())}};
    Bytes stub(512, 'S');
    const std::pair<const wchar_t*, const std::vector<RecordStates>*> kPatches[] = {
        {L"mem/hashed.exe", &states}, {L"mem/plain.exe", nullptr}};
    for (const auto& [name, hashes] : kPatches) {
      Bytes patch = stub;
      Bytes block = BuildCheckedPatchBlock(stub.size(), 1, records, hashes);
      patch.insert(patch.end(), block.begin(), block.end());
      files_.SetFile(name, patch);
    }
  }

  MemoryFileSystem files_;
};

TEST_F(ToolInMemoryTest, CommandsReachEveryFileThroughTheFileSystemTheyAreGiven) {
  const struct {
    Words words;
    int status;
    std::string out;  // the start of standard output
  } kCases[] = {
      {{"check", "mem/hashed.exe", "mem/data"},
       0,
       "Processing patch LINKDATA1-10: Done\nSuccess!\n"},
      {{"check", "mem/plain.exe", "mem/data"},
       0,
       "Processing patch LINKDATA1-10: Done\nSuccess!\n"},
      {{"show", "mem/hashed.exe"}, 0, "mem/hashed.exe\nversion 1, layout type 1, 1 record"},
      {{"conflicts", "mem/hashed.exe", "mem/plain.exe"},
       1,
       "mem/hashed.exe record 0 (whole entry) and mem/plain.exe record 0 (whole entry) both "
       "write LINKDATA1 entry 10\n"},
      {{"installed", "mem/data"}, 0, "mem/data: no patch is installed here"},
      {{"uninstall", "mem/data", "--all"}, 0, "mem/data: no patch is installed here"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words[0]);
    ToolRun run = RunInProcess(files_, c.words);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
  }
  // check ran the patch over an overlay: the folder is as it was.
  EXPECT_EQ(*files_.GetFile(L"mem/data/LINKDATA1.BIN"), DataFolder::Generate(1).ArchiveBytes(1));
}

// The patcher says 1 for a read error before its first write, as for a refusal: check, asked
// what the patcher would do, must say trouble (2) instead, naming the file, for a failed read or
// seek of any file at any point, and never give the patcher's verdict. (A size query that fails
// while a file is opened fails the open, which the patcher refuses as it refuses any file it
// cannot open.)
TEST_F(ToolInMemoryTest, AnIOErrorInCheckIsTroubleNeverAVerdict) {
  for (const char* patch : {"mem/hashed.exe", "mem/plain.exe"}) {
    for (auto operation : {CFileException::kRead, CFileException::kSeek}) {
      FailingFileSystem counting(files_);
      ASSERT_EQ(RunInProcess(counting, {"check", patch, "mem/data"}).status, 0);
      uint64_t count = counting.Count(operation);
      ASSERT_GT(count, 0u);
      for (uint64_t nth = 1; nth <= count; ++nth) {
        SCOPED_TRACE(std::string(patch) + ", operation " + std::to_string(operation) + " #" +
                     std::to_string(nth));
        FailingFileSystem failing(files_);
        failing.FailAt(operation, nth, L"Input/output error");
        ToolRun run = RunInProcess(failing, {"check", patch, "mem/data"});
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_NE(
            (run.out + run.err).find(WideToUtf8(failing.FailedFileName()) + ": Input/output error"),
            std::string::npos)
            << run.out << run.err;
      }
    }
  }
}

}  // namespace
