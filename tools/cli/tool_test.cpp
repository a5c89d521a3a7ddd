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
    const Bytes& before = entry_ = folder.archives[1][10].stored;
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
  Bytes entry_;  // LINKDATA1 entry 10 as the folder holds it
};

TEST_F(ToolInMemoryTest, CommandsReachEveryFileThroughTheFileSystemTheyAreGiven) {
  const std::string entry(entry_.begin(), entry_.end());
  const struct {
    Words words;
    int status;
    std::string out;  // a part of standard output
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
      {{"verify", "mem/data", "mem/hashed.exe", "mem/plain.exe"},
       1,
       "no problems\nmem/hashed.exe: not applied\nmem/plain.exe: not applied\n"},
      {{"list", "mem/data", "1"}, 0, "LINKDATA1.BIN: 14691 entries\n"},
      {{"extract", "mem/data", "1", "10", "-o", "-"}, 0, entry},
      {{"installed", "mem/data"}, 0, "mem/data: no patch is installed here"},
      {{"uninstall", "mem/data", "--all"}, 0, "mem/data: no patch is installed here"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words[0]);
    ToolRun run = RunInProcess(files_, c.words);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  }
  // check and verify ran the patches over an overlay: the folder is as it was.
  EXPECT_EQ(*files_.GetFile(L"mem/data/LINKDATA1.BIN"), DataFolder::Generate(1).ArchiveBytes(1));
}

// The patcher says 1 for a read error before its first write, as for a refusal, and verify's
// judge asks the patcher's run: check and verify must say trouble (2) instead, naming the file,
// for a failed read or seek of any file at any point, and never give an answer (a verdict, "not
// applied"). (A size query that fails while a file is opened fails the open, which the patcher
// refuses as it refuses any file it cannot open.)
TEST_F(ToolInMemoryTest, AnIOErrorIsTroubleNeverAnAnswer) {
  const Words kCommands[] = {
      {"check", "mem/hashed.exe", "mem/data"},
      {"check", "mem/plain.exe", "mem/data"},
      {"verify", "mem/data", "mem/hashed.exe"},
      {"verify", "mem/data", "mem/plain.exe"},
  };
  for (const Words& words : kCommands) {
    for (auto operation : {CFileException::kRead, CFileException::kSeek}) {
      FailingFileSystem counting(files_);
      int clean = RunInProcess(counting, words).status;
      ASSERT_LT(clean, 2);
      uint64_t count = counting.Count(operation);
      ASSERT_GT(count, 0u);
      for (uint64_t nth = 1; nth <= count; ++nth) {
        SCOPED_TRACE(words[0] + " " + words[1] + " " + words[2] + ", operation " +
                     std::to_string(operation) + " #" + std::to_string(nth));
        FailingFileSystem failing(files_);
        failing.FailAt(operation, nth, L"Input/output error");
        ToolRun run = RunInProcess(failing, words);
        std::string said = run.out + run.err;
        EXPECT_EQ(run.status, 2) << said;
        EXPECT_NE(said.find(WideToUtf8(failing.FailedFileName())), std::string::npos) << said;
        EXPECT_NE(said.find("Input/output error"), std::string::npos) << said;
      }
    }
  }
}

}  // namespace
