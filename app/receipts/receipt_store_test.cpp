// The receipt store over an in-memory data folder with the real entry counts: the numbering
// (the next number, trailing empty receipts, the limit, at which an install is refused before it
// writes and no receipt is ever written over) and the look-ups the patcher and the tool share.
#include "app/receipts/receipt_store.h"

#include <gtest/gtest.h>

#include "app/receipts/receipt_removal.h"
#include "app/run/patch_run.h"
#include "platform/console.h"
#include "platform/memory_file_system.h"
#include "platform/utf8.h"
#include "tests/fixtures.h"

namespace {

const wchar_t kFolder[] = L"data";
const wchar_t kPatch[] = L"patch.exe";

std::wstring PathOf(const std::wstring& name) {
  return std::wstring(kFolder) + L"/" + name;
}

class ReceiptStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { folder_ = new DataFolder(DataFolder::Generate(1)); }

  void SetUp() override {
    files_.AddFolder(kFolder);
    for (uint32_t a = 0; a < kArchiveCount; ++a)
      files_.SetFile(PathOf(ArchiveFileName(a)), folder_->ArchiveBytes(a));
    files_.SetFile(PathOf(kIndexFileName), folder_->IndexBytes());
  }

  // Installs a patch of one bytes record, 8 bytes of `fill` at the start of LINKDATA3 entry 7.
  RunReport Install(uint8_t fill, bool planOnly = false) {
    Bytes stub(512, 'S');
    Bytes block = BuildPatchBlock(stub.size(), 1, {{3, 7, kKindBytes, Bytes(8, fill), 0}});
    stub.insert(stub.end(), block.begin(), block.end());
    files_.SetFile(kPatch, stub);
    CapturedConsole console;
    RunSetup setup(files_, console);
    setup.folder = kFolder;
    setup.planOnly = planOnly;
    return RunPatch(setup, kPatch);
  }
  void EmptyReceipts(uint32_t from, uint32_t to) {
    for (uint32_t n = from; n <= to; ++n) files_.SetFile(PathOf(ReceiptName(n)), Bytes());
  }

  static DataFolder* folder_;
  MemoryFileSystem files_;
};

DataFolder* ReceiptStoreTest::folder_;

TEST_F(ReceiptStoreTest, TheNextNumberIsTheFirstFreeAndNoneIsLeftPastTheLimit) {
  struct Case {
    uint32_t emptyUpTo;  // receipts 1..emptyUpTo exist, empty
    uint32_t next;
    bool gapAt2 = false;  // receipt 2 missing
  } cases[] = {{0, 1},
               {1, 2},
               {41, 42},
               {kMaxReceipts - 1, kMaxReceipts},
               {kMaxReceipts, 0},
               {kMaxReceipts, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emptyUpTo);
    MemoryFileSystem files;
    files.AddFolder(kFolder);
    for (uint32_t n = 1; n <= c.emptyUpTo; ++n)
      if (!(c.gapAt2 && n == 2)) files.SetFile(PathOf(ReceiptName(n)), Bytes());
    ReceiptStore store(files, kFolder);
    EXPECT_EQ(store.NextNumber(), c.next);
    EXPECT_EQ(store.AnyNumberLeft(), c.next != 0);
  }
}

// With 9,998 empty receipts (what removals leave while a later one remains), a first install
// takes the last number; a second one, which would have no number for its receipt, is refused
// before it writes anything, by its plan as by its run, and the first stays installed.
TEST_F(ReceiptStoreTest, AnInstallWithNoReceiptNumberLeftIsRefusedAndOverwritesNoReceipt) {
  EmptyReceipts(1, kMaxReceipts - 1);
  RunReport first = Install('A');
  ASSERT_EQ(first.status, kRunSucceeded) << first.lines.Text();
  std::optional<Bytes> receipt = files_.GetFile(PathOf(ReceiptName(kMaxReceipts)));
  ASSERT_TRUE(receipt && !receipt->empty());
  std::optional<Bytes> archive = files_.GetFile(PathOf(ArchiveFileName(3)));
  std::optional<Bytes> index = files_.GetFile(PathOf(kIndexFileName));

  const std::string refusal = WideToUtf8(kNoReceiptNumberLeft);
  for (bool planOnly : {true, false}) {
    SCOPED_TRACE(planOnly ? "plan" : "run");
    RunReport second = Install('D', planOnly);
    EXPECT_EQ(second.status, kRunRefused);
    EXPECT_EQ(second.refusal, refusal);
    EXPECT_EQ(second.lines.back(), refusal);
    EXPECT_EQ(files_.GetFile(PathOf(ReceiptName(kMaxReceipts))), receipt);
    EXPECT_EQ(files_.GetFile(PathOf(ArchiveFileName(3))), archive);
    EXPECT_EQ(files_.GetFile(PathOf(kIndexFileName)), index);
    EXPECT_EQ(files_.GetInfo(PathOf(L"linkpatch.journal")).kind, FileKind::kMissing);
  }
  // The first install can still be taken back, and then every number is free again.
  RemovalReport removal = RemoveReceipt(files_, kFolder, kMaxReceipts);
  EXPECT_EQ(removal.status, RemovalStatus::kRemoved) << removal.line;
  EXPECT_EQ(files_.GetFile(PathOf(ArchiveFileName(3))), folder_->ArchiveBytes(3));
  EXPECT_EQ(ReceiptStore(files_, kFolder).NextNumber(), 1u);
}

TEST_F(ReceiptStoreTest, LooksUpReceiptsByNumberNameAndIdentity) {
  ASSERT_EQ(Install('A').status, kRunSucceeded);
  ASSERT_EQ(Install('B').status, kRunSucceeded);
  files_.SetFile(PathOf(ReceiptName(3)), Bytes(40, 'x'));  // damaged
  ReceiptStore store(files_, kFolder);
  ASSERT_EQ(store.Shelf().receipts.size(), 2u);
  EXPECT_EQ(store.ByNumber(2), 1u);
  EXPECT_EQ(store.ByNumber(3), SIZE_MAX);
  ASSERT_NE(store.UnreadableByNumber(3), nullptr);
  EXPECT_EQ(store.UnreadableByNumber(2), nullptr);
  // Both were installed from the same file name: the latest is the one a name finds.
  EXPECT_EQ(store.ByName("patch.exe"), 1u);
  EXPECT_EQ(store.ByName("nothing.exe"), SIZE_MAX);
  EXPECT_EQ(store.ByIdentity(store.Shelf().receipts[0].about.identity), 0u);
  CFile patch;
  ASSERT_TRUE(patch.Open(files_, kPatch, CFile::kModeRead | CFile::kShareDenyNone));
  std::wstring why;
  EXPECT_EQ(store.InstallOf(patch, &why), 2u);
  std::wstring stale;
  EXPECT_FALSE(store.Stale(0, &stale));
  EXPECT_FALSE(store.Stale(1, &stale));
}

TEST_F(ReceiptStoreTest, TrailingEmptyReceiptsAreRemovedAndInnerOnesKept) {
  ASSERT_EQ(Install('A').status, kRunSucceeded);
  EmptyReceipts(2, 5);
  files_.SetFile(PathOf(ReceiptName(3)), files_.GetFile(PathOf(ReceiptName(1))).value());
  ReceiptStore(files_, kFolder).RemoveTrailingEmpty();
  EXPECT_NE(files_.GetInfo(PathOf(ReceiptName(2))).kind, FileKind::kMissing);
  EXPECT_NE(files_.GetInfo(PathOf(ReceiptName(3))).kind, FileKind::kMissing);
  for (uint32_t n = 4; n <= 5; ++n)
    EXPECT_EQ(files_.GetInfo(PathOf(ReceiptName(n))).kind, FileKind::kMissing) << n;
}

}  // namespace
