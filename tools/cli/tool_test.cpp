// The tool in process, on a data folder and patches held in memory: the paths exist nowhere on
// disk, so a command that reached a file around the file system it is given would fail here.
#include "tools/cli/tool.h"

#include <gtest/gtest.h>

#include "app/patch/check_section_writer.h"
#include "app/patch/content_hash.h"
#include "authoring/data_folder.h"
#include "authoring/sample_bytes.h"
#include "authoring/sample_folder.h"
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
// "mem/hashed.exe" with its before and after hashes, "mem/plain.exe" without. Beside them what
// make and diff take: the stub "mem/stub", the manifest "mem/patch.txt" of that record with its
// payload "mem/a.bin", and "mem/edited", the folder with the record applied.
class ToolInMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataFolder folder = DataFolder::Generate(1);
    const Bytes& before = entry_ = folder.archives[1][10].stored;
    Bytes payload = PatternBytes(7, static_cast<uint32_t>(before.size()));
    AddFolder(L"mem/data/", folder);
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
    files_.SetFile(L"mem/stub", stub);
    files_.SetFile(L"mem/a.bin", payload);
    const std::string manifest = "1 10 entry a.bin\n";
    files_.SetFile(L"mem/patch.txt", Bytes(manifest.begin(), manifest.end()));
    folder.archives[1][10] = PlainEntry(payload);
    AddFolder(L"mem/edited/", folder);
  }

  void AddFolder(const std::wstring& prefix, const DataFolder& folder) {
    for (uint32_t a = 0; a < kArchiveCount; ++a)
      files_.SetFile(prefix + ArchiveFileName(a), folder.ArchiveBytes(a));
    files_.SetFile(prefix + kIndexFileName, folder.IndexBytes());
  }

  // A file system of its own holding what `files_` holds.
  MemoryFileSystem Copy() const {
    MemoryFileSystem copy;
    for (const std::wstring& path : files_.Paths()) copy.SetFile(path, *files_.GetFile(path));
    return copy;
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
      {{"show", "mem/hashed.exe"},
       0,
       "mem/hashed.exe\npatch data version 1, layout type 1, 1 record"},
      {{"conflicts", "mem/hashed.exe", "mem/plain.exe"},
       1,
       "mem/hashed.exe record 0 (whole entry) and mem/plain.exe record 0 (whole entry) both "
       "write LINKDATA1 entry 10\n"},
      {{"verify", "mem/data", "mem/hashed.exe", "mem/plain.exe"},
       1,
       "no problems\nmem/hashed.exe: not applied\nmem/plain.exe: not applied\n"},
      {{"diff", "mem/data", "mem/edited", "--stub", "mem/stub", "-o", "mem/diff.exe"},
       0,
       "mem/diff.exe: 1 record, layout 1\n"},
      {{"check", "mem/diff.exe", "mem/edited"},
       0,
       "Processing patch LINKDATA1-10: Already applied\nSuccess!\n"},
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

// make, undo and extract write their -o through OutputFile on the file system they are given
// (diff writes its patch as make --against does, after reading every entry of both folders, too
// many reads to fail each). With each operation of a clean run failing in turn (an open, read,
// write, seek, size query, flush, resize, remove, rename, folder flush or change of mode), the
// command ends done or in trouble, never with another status; OUT is then its old bytes or the
// whole new ones (the new ones when the command is done), and no other file is left beside it.
TEST_F(ToolInMemoryTest, AFailureAnywhereLeavesTheOldOutputOrTheWholeNewOne) {
  const Bytes old = {'o', 'l', 'd'};
  files_.SetFile(L"mem/out.exe", old);
  const Words kCommands[] = {
      {"make", "--stub", "mem/stub", "--against", "mem/data", "mem/patch.txt", "-o", "mem/out.exe"},
      {"make", "--stub", "mem/stub", "mem/patch.txt", "-o", "mem/out.exe"},
      {"undo", "mem/hashed.exe", "mem/data", "-o", "mem/out.exe"},
      {"extract", "mem/data", "1", "10", "-o", "mem/out.exe"},
  };
  const std::vector<std::wstring> paths = files_.Paths();
  for (const Words& words : kCommands) {
    MemoryFileSystem clean = Copy();
    FailingFileSystem counting(clean);
    ToolRun run = RunInProcess(counting, words);
    ASSERT_EQ(run.status, 0) << words[0] << ": " << run.err;
    const Bytes made = *clean.GetFile(L"mem/out.exe");
    ASSERT_NE(made, old);
    EXPECT_EQ(clean.IsExecutable(L"mem/out.exe"), words[0] != "extract");
    for (int operation = 0; operation < FailingFileSystem::kOperations; ++operation) {
      auto kind = static_cast<CFileException::Operation>(operation);
      for (uint64_t nth = 1; nth <= counting.Count(kind); ++nth) {
        SCOPED_TRACE(words[0] + " " + words[1] + ", operation " + std::to_string(operation) + " #" +
                     std::to_string(nth));
        MemoryFileSystem files = Copy();
        FailingFileSystem failing(files);
        failing.FailAt(kind, nth, L"Input/output error");
        run = RunInProcess(failing, words);
        const Bytes out = *files.GetFile(L"mem/out.exe");
        EXPECT_TRUE(run.status == 0 || run.status == 2) << run.status << run.out << run.err;
        EXPECT_TRUE(out == (run.status == 0 ? made : old) || (run.status == 2 && out == made))
            << run.out << run.err;
        // A temporary file whose removal failed is left for the program's exit to remove.
        if (kind != CFileException::kRemove) {
          EXPECT_EQ(files.Paths(), paths);
        }
      }
    }
  }
}

// sample makes its folder through the file system it is given, and says why it cannot.
TEST_F(ToolInMemoryTest, SampleMakesItsFolderOrSaysWhyNot) {
  ToolRun run = RunInProcess(files_, {"sample", "mem/new/sample"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("mem/new/sample: sample data folder, layout 1, ", 0), 0u) << run.out;
  EXPECT_EQ(*files_.GetFile(L"mem/new/sample/LINKDATA.idx"), MakeSampleFolder(1).IndexBytes());
  const Bytes payload = *files_.GetFile(L"mem/a.bin");
  run = RunInProcess(files_, {"sample", "mem/a.bin/sample"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE((run.out + run.err).find("mem/a.bin/sample: cannot create it: Not a directory"),
            std::string::npos)
      << run.out << run.err;
  EXPECT_EQ(*files_.GetFile(L"mem/a.bin"), payload);
}

}  // namespace
