#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/failing_file_system.h"
#include "platform/file_system.h"
#include "platform/memory_file_system.h"
#include "platform/utf8.h"
#include "tests/platform_fixtures.h"

namespace {

const std::string kOut = "dir/out.exe";
const std::wstring kOutWide = L"dir/out.exe";
const Bytes kOld = {1, 2, 3};
const Bytes kNew = {10, 11, 12, 13, 14, 15, 16, 17, 18};

// The temporary files left in `files`.
std::vector<std::wstring> Partials(const MemoryFileSystem& files) {
  std::vector<std::wstring> partials;
  for (const std::wstring& path : files.Paths()) {
    if (path.find(L".partial-") != std::wstring::npos) partials.push_back(path);
  }
  return partials;
}

// Writes kNew to kOut in three pieces, committed executable.
void WriteNew(OutputFile* out) {
  std::string reason;
  if (!out->Create(kOut, &reason)) throw CFileException(kOutWide, CFileException::kOpen, L"");
  for (size_t at = 0; at < kNew.size(); at += 3) out->Write(kNew.data() + at, 3);
  out->Commit(true);
}

TEST(OutputFileTest, TheOldFileStaysUntilTheWholeNewOneReplacesIt) {
  MemoryFileSystem files;
  files.SetFile(kOutWide, kOld);
  OutputFile out(files);
  std::string reason;
  ASSERT_TRUE(out.Create(kOut, &reason)) << reason;
  out.Write(kNew.data(), 4);
  EXPECT_EQ(files.GetFile(kOutWide), kOld);
  std::vector<std::wstring> partials = Partials(files);
  ASSERT_EQ(partials.size(), 1u);
  EXPECT_EQ(partials[0].rfind(L"dir/out.exe.partial-", 0), 0u);
  // Removed, should the program be interrupted or end now.
  EXPECT_EQ(files.RemovedAtExit(), std::multiset<std::wstring>{partials[0]});

  out.Write(kNew.data() + 4, static_cast<uint32_t>(kNew.size() - 4));
  out.Commit(true);
  EXPECT_EQ(files.GetFile(kOutWide), kNew);
  EXPECT_TRUE(files.IsExecutable(kOutWide));
  EXPECT_TRUE(Partials(files).empty());
  EXPECT_TRUE(files.RemovedAtExit().empty());
  EXPECT_EQ(files.FolderFlushes(), 1u);
}

TEST(OutputFileTest, AFileNeverCommittedLeavesNothing) {
  MemoryFileSystem files;
  files.SetFile(kOutWide, kOld);
  {
    OutputFile out(files);
    std::string reason;
    ASSERT_TRUE(out.Create(kOut, &reason)) << reason;
    out.Write(kNew.data(), static_cast<uint32_t>(kNew.size()));
  }
  EXPECT_EQ(files.GetFile(kOutWide), kOld);
  EXPECT_TRUE(Partials(files).empty());
  EXPECT_TRUE(files.RemovedAtExit().empty());

  MemoryFileSystem plain;
  OutputFile out(plain);
  std::string reason;
  ASSERT_TRUE(out.Create("new.bin", &reason)) << reason;
  out.Commit(false);
  EXPECT_EQ(plain.GetFile(L"new.bin"), Bytes{});
  EXPECT_FALSE(plain.IsExecutable(L"new.bin"));
}

// What may not be written is refused before anything is.
TEST(OutputFileTest, RefusalsComeBeforeAnyWrite) {
  MemoryFileSystem files;
  files.SetFile(kOutWide, kOld);
  files.SetFile(L"dir/input", {7});
  ASSERT_TRUE(files.AddLink(kOutWide, L"elsewhere/link"));
  files.AddFolder(L"dir/folder");
  std::string reason, folder;

  OutputFile toFolder(files);
  EXPECT_FALSE(toFolder.Create("dir/folder", &reason));
  EXPECT_EQ(reason, "not a regular file");
  EXPECT_FALSE(CheckOutputPath(files, "dir/folder", &reason));
  EXPECT_TRUE(CheckOutputPath(files, "dir/missing", &reason));

  OutputFile out(files);
  ASSERT_TRUE(out.Create(kOut, &reason));
  EXPECT_TRUE(out.Admits("dir/input", &reason));
  EXPECT_FALSE(out.Admits("elsewhere/link", &reason));
  EXPECT_EQ(reason, "the same file as the input elsewhere/link; name another output");

  OutputFile fresh(files);
  ASSERT_TRUE(fresh.Create("dir/fresh", &reason));
  EXPECT_TRUE(fresh.Admits("dir/fresh", &reason));  // nothing there yet to be an input

  EXPECT_TRUE(OutputFolderExists(files, "dir/x", &folder));
  EXPECT_TRUE(OutputFolderExists(files, "x", &folder));
  EXPECT_FALSE(OutputFolderExists(files, "nowhere/x", &folder));
  EXPECT_EQ(folder, "nowhere");
  OutputFile tooLong(files);
  EXPECT_FALSE(tooLong.Create("dir/" + std::string(250, 'x'), &reason));
  EXPECT_EQ(reason, "cannot write it: File name too long");
}

// The promise: with any one operation failed, or the program stopped there, OUT is the old file
// (or none) or the whole new one, and a failure is told naming OUT; nothing is left behind but
// what a crash leaves.
TEST(OutputFileFaultTest, AnyFailedOperationLeavesTheOldFileOrTheWholeNewOne) {
  for (bool existed : {true, false}) {
    std::optional<Bytes> before = existed ? std::optional<Bytes>(kOld) : std::nullopt;
    auto fresh = [&] {
      auto files = std::make_unique<MemoryFileSystem>();
      files->AddFolder(L"dir");
      if (before) files->SetFile(kOutWide, *before);
      return files;
    };
    std::unique_ptr<MemoryFileSystem> clean = fresh();
    FailingFileSystem counting(*clean);
    {
      OutputFile out(counting);
      WriteNew(&out);
    }
    ASSERT_EQ(clean->GetFile(kOutWide), kNew);
    // The steps of a clean run, each of which the loop fails: the exclusive create, three writes,
    // the flush, the mode, the rename, the folder's flush.
    EXPECT_EQ(counting.Count(CFileException::kOpen), 1u);
    EXPECT_EQ(counting.Count(CFileException::kWrite), 3u);
    EXPECT_EQ(counting.Count(CFileException::kFlush), 1u);
    EXPECT_EQ(counting.Count(CFileException::kSetMode), 1u);
    EXPECT_EQ(counting.Count(CFileException::kRename), 1u);
    EXPECT_EQ(counting.Count(CFileException::kFlushFolder), 1u);
    for (int op = 0; op < FailingFileSystem::kOperations; ++op) {
      auto operation = static_cast<CFileException::Operation>(op);
      for (uint64_t nth = 1; nth <= counting.Count(operation); ++nth) {
        for (bool crash : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << (existed ? "over a file" : "a new file") << ", "
                       << (crash ? "stopped at" : "failed") << " operation " << op << " #" << nth);
          std::unique_ptr<MemoryFileSystem> files = fresh();
          FailingFileSystem failing(*files);
          if (crash)
            failing.CrashAt(operation, nth);
          else
            failing.FailAt(operation, nth, L"injected");
          auto out = std::make_unique<OutputFile>(failing);
          bool failed = false, stopped = false;
          try {
            WriteNew(out.get());
          } catch (const CFileException& error) {
            failed = true;
            EXPECT_EQ(error.FileName(), kOutWide);
          } catch (const FailingFileSystem::Crash&) {
            stopped = true;
          }
          std::optional<Bytes> now = files->GetFile(kOutWide);
          EXPECT_TRUE(now == before || now == kNew);
          if (crash) {
            EXPECT_TRUE(stopped);
            continue;  // what the stopped program left, temporary file and all, is on the disk
          }
          EXPECT_TRUE(failed);
          out.reset();
          EXPECT_TRUE(Partials(*files).empty());
          EXPECT_TRUE(files->RemovedAtExit().empty());
        }
      }
    }
  }
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// The temporary file of a program interrupted or ended while it writes is removed before it ends;
// the interrupt then ends it as it would have.
class OutputFileInterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("output");
    WriteTestFile(dir_ + "/out", kOld);
  }
  void TearDown() override { RemoveFolder(dir_); }

  // Writes part of the new file, then ends the way `end` does.
  void WriteThen(void (*end)()) {
    OutputFile out(RealFileSystem());
    std::string reason;
    if (!out.Create(dir_ + "/out", &reason)) std::_Exit(90);
    out.Write(kNew.data(), 4);
    end();
    std::_Exit(91);  // not reached
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir_))
      names.push_back(item.path().filename().string());
    return names;
  }

  std::string dir_;
};

TEST_F(OutputFileInterruptTest, ItsTemporaryFileIsRemoved) {
  EXPECT_EXIT(WriteThen([] { std::raise(SIGINT); }), ::testing::KilledBySignal(SIGINT), "");
  EXPECT_EQ(Names(), std::vector<std::string>{"out"});
  EXPECT_EXIT(WriteThen([] { std::raise(SIGTERM); }), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Names(), std::vector<std::string>{"out"});
  EXPECT_EXIT(WriteThen([] { std::exit(3); }), ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(Names(), std::vector<std::string>{"out"});
  EXPECT_EQ(ReadTestFile(dir_ + "/out"), kOld);
}
#endif

}  // namespace
