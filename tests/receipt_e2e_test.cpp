// End-to-end: receipts as a player who stacks mods meets them. Two patches installed by the
// patcher, one of them made against the folder the other left; `installed` lists them; removed in
// either order, or all at once, they leave the five files byte-identical to the start; the patcher
// itself offers and does the removal; a stale receipt is refused and can be dropped.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "archive/motion_locator.h"
#include "tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;

const char* const kFiveFiles[] = {"LINKDATA0.BIN", "LINKDATA1.BIN", "LINKDATA2.BIN",
                                  "LINKDATA3.BIN", "LINKDATA.idx"};

std::vector<Bytes> FiveFiles(const std::string& data) {
  std::vector<Bytes> files;
  for (const char* name : kFiveFiles) files.push_back(ReadFileBytes(data + "/" + name));
  return files;
}

bool AnyReceipt(const std::string& data) {
  for (const auto& item : fs::directory_iterator(data))
    if (item.path().filename().string().rfind("linkpatch.", 0) == 0) return true;
  return false;
}

// The install times `installed` prints, which differ from run to run, as "WHEN".
std::string WithoutTimes(const std::string& text) {
  return std::regex_replace(text, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d UTC"), "WHEN");
}

// A sample folder `data` in `work` with two patches beside it: a.exe (a motion block of LINKDATA1
// entry 10, which the patcher expands, and the whole text entry LINKDATA3 entry 7) and b.exe,
// made against the folder a.exe leaves, with before and after hashes (another motion block for
// LINKDATA1 entry 10, inside a.exe's copy, and one of LINKDATA0 entry 3). `original` holds the
// five files before either.
struct Stack {
  std::string work, data;
  std::vector<Bytes> original;
  Contents originalContents;

  explicit Stack(const std::string& tag) : work(MakeTempFolder(tag)), data(work + "/data") {
    uint64_t stub = ReadFileBytes(PatcherStubPath()).size();
    WritePatchExecutable(PatcherStubPath(), work + "/a.exe",
                         BuildPatchBlock(stub, 1,
                                         {{1, 10, kKindMotion, PatternBytes(1, kMotionBlockSize)},
                                          {3, 7, kKindWholeEntry, TextBytes(2, 256)}}));
    EXPECT_EQ(RunTool({"sample", "data"}, work).exitStatus, 0);
    original = FiveFiles(data);
    originalContents = EntryContents(data);
    EXPECT_EQ(RunPatcher(work + "/a.exe", data).exitStatus, 0);
    WriteFileBytes(work + "/m1.bin", PatternBytes(3, kMotionBlockSize));
    WriteFileBytes(work + "/m0.bin", PatternBytes(4, kMotionBlockSize));
    std::ofstream(work + "/b.txt") << "1 10 motion m1.bin\n0 3 motion m0.bin\n";
    RunResult made = RunTool(
        {"make", "-o", "b.exe", "--stub", PatcherStubPath(), "--against", "data", "b.txt"}, work);
    EXPECT_EQ(made.exitStatus, 0) << made.output;
    EXPECT_EQ(RunPatcher(work + "/b.exe", data).exitStatus, 0);
  }
  ~Stack() { RemoveFolder(work); }
};

TEST(ReceiptTest, InstalledListsTheStackAndEitherOrderOfRemovalGivesTheFilesBack) {
  Stack stack("receipts");
  RunResult listed = RunTool({"installed", "data"}, stack.work);
  EXPECT_EQ(listed.exitStatus, 0);
  EXPECT_EQ(WithoutTimes(listed.output),
            ToolText("1  a.exe (installed WHEN): partly overwritten by 2 (b.exe)\n"
                     "2  b.exe (installed WHEN): intact\n"));
  nlohmann::json document =
      nlohmann::json::parse(RunTool({"installed", "data", "--json"}, stack.work).output);
  ASSERT_EQ(document["patches"].size(), 2u);
  EXPECT_EQ(document["patches"][0]["state"], "partly overwritten");
  EXPECT_EQ(document["patches"][0]["overwritten_by"], nlohmann::json::array({2}));
  EXPECT_EQ(document["patches"][1]["patch_file"], "b.exe");
  EXPECT_EQ(document["patches"][1]["state"], "intact");

  // a.exe first, from under b.exe: b.exe's bytes stay, a.exe's text entry comes back.
  Contents withBoth = EntryContents(stack.data);
  RunResult removed = RunTool({"uninstall", "data", "a.exe"}, stack.work);
  EXPECT_EQ(removed.exitStatus, 0);
  EXPECT_EQ(removed.output,
            ToolText("Removed a.exe: its bytes are back as they were before it.\n"));
  Contents onlyB = EntryContents(stack.data);
  EXPECT_EQ(onlyB[1][10], withBoth[1][10]);
  EXPECT_EQ(onlyB[0][3], withBoth[0][3]);
  EXPECT_EQ(onlyB[3][7], stack.originalContents[3][7]);
  EXPECT_EQ(WithoutTimes(RunTool({"installed", "data"}, stack.work).output),
            ToolText("2  b.exe (installed WHEN): intact\n"));
  RunResult last = RunTool({"uninstall", "data", "2"}, stack.work);
  EXPECT_EQ(last.exitStatus, 0) << last.output;
  EXPECT_TRUE(FiveFiles(stack.data) == stack.original);
  EXPECT_FALSE(AnyReceipt(stack.data));

  // The other order, by name and by --all, ends the same.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"uninstall", "data", "b.exe", "a.exe"},
        std::vector<std::string>{"uninstall", "data", "--all"}}) {
    RemoveFolder(stack.data);
    ASSERT_EQ(RunTool({"sample", "data"}, stack.work).exitStatus, 0);
    ASSERT_EQ(RunPatcher(stack.work + "/a.exe", stack.data).exitStatus, 0);
    ASSERT_EQ(RunPatcher(stack.work + "/b.exe", stack.data).exitStatus, 0);
    RunResult run = RunTool(words, stack.work);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(FiveFiles(stack.data) == stack.original) << words.back();
    EXPECT_FALSE(AnyReceipt(stack.data));
  }
}

TEST(ReceiptTest, ThePatcherSaysItIsInstalledAndRemovesItself) {
  Stack stack("receipt-patcher");
  // Run again where it is wholly applied, without a console: it says so and how to remove it.
  RunResult again = RunPatcher(stack.work + "/b.exe", stack.data);
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_NE(again.output.find(ConsoleText(
                "Success!\nThis patch is installed here: run it with --uninstall to remove it.\n"
                "Press Any Key...")),
            std::string::npos)
      << again.output;
  RunResult checked = RunProgram(stack.work + "/b.exe", {"--uninstall", "--check"}, stack.data);
  EXPECT_EQ(checked.exitStatus, 0);
  EXPECT_EQ(checked.output,
            ConsoleText("This patch is installed here and can be removed (receipt 2).\n"
                        "Press Any Key..."));
  RunResult removed = RunProgram(stack.work + "/b.exe", {"--uninstall"}, stack.data);
  EXPECT_EQ(removed.exitStatus, 0);
  EXPECT_EQ(removed.output, ConsoleText("Removed b.exe: its bytes are back as they were before "
                                        "it.\nPress Any Key..."));
  RunResult gone = RunProgram(stack.work + "/b.exe", {"--uninstall"}, stack.data);
  EXPECT_EQ(gone.exitStatus, 1);
  EXPECT_EQ(gone.output,
            ConsoleText("Nothing was changed: this patch is not installed here: the folder keeps "
                        "no receipt of it.\nPress Any Key..."));
  RunResult a = RunProgram(stack.work + "/a.exe", {"--uninstall"}, stack.data);
  EXPECT_EQ(a.exitStatus, 0) << a.output;
  EXPECT_TRUE(FiveFiles(stack.data) == stack.original);
}

TEST(ReceiptTest, AStaleReceiptIsRefusedAndCanBeDropped) {
  Stack stack("receipt-stale");
  // A game update rewrites the text entry b.exe never touched, under a.exe.
  Contents contents = EntryContents(stack.data);
  std::string archive = stack.data + "/LINKDATA3.BIN";
  Bytes bytes = ReadFileBytes(archive);
  Bytes text = contents[3][7];
  auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
  ASSERT_NE(at, bytes.end());
  *at ^= 0xFF;
  WriteFileBytes(archive, bytes);
  RunResult judged = RunTool({"installed", "data"}, stack.work);
  EXPECT_EQ(judged.exitStatus, 1);
  EXPECT_NE(judged.output.find("1  a.exe (installed "), std::string::npos) << judged.output;
  EXPECT_NE(judged.output.find("): stale: LINKDATA3.BIN was changed at offset "), std::string::npos)
      << judged.output;
  std::vector<Bytes> before = FiveFiles(stack.data);
  RunResult refused = RunTool({"uninstall", "data", "a.exe"}, stack.work);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.output.find("a.exe cannot be removed: its receipt is stale"), std::string::npos)
      << refused.output;
  EXPECT_TRUE(FiveFiles(stack.data) == before);
  RunResult dropped = RunTool({"uninstall", "data", "a.exe", "--drop"}, stack.work);
  EXPECT_EQ(dropped.exitStatus, 0);
  EXPECT_EQ(dropped.output,
            ToolText("Dropped the receipt of a.exe: its bytes stay as they are.\n"));
  EXPECT_TRUE(FiveFiles(stack.data) == before);
  EXPECT_EQ(WithoutTimes(RunTool({"installed", "data"}, stack.work).output),
            ToolText("2  b.exe (installed WHEN): intact\n"));
}

}  // namespace

namespace {

// A patch made for the original folder, on bytes an installed patch changed: refused, naming that
// patch; with --over it goes on top, and removal in either order still ends at the original.
TEST(ReceiptTest, APatchMadeForTheFilesUnderAnInstalledOneGoesOnTopWithOver) {
  std::string work = MakeTempFolder("receipt-over");
  std::string data = work + "/data";
  uint64_t stub = ReadFileBytes(PatcherStubPath()).size();
  WritePatchExecutable(PatcherStubPath(), work + "/a.exe",
                       BuildPatchBlock(stub, 1, {{3, 7, kKindWholeEntry, TextBytes(2, 256)}}));
  ASSERT_EQ(RunTool({"sample", "data"}, work).exitStatus, 0);
  const std::vector<Bytes> original = FiveFiles(data);
  WriteFileBytes(work + "/c.bin", TextBytes(5, 256));
  std::ofstream(work + "/c.txt") << "3 7 entry c.bin\n";
  RunResult made = RunTool(
      {"make", "-o", "c.exe", "--stub", PatcherStubPath(), "--against", "data", "c.txt"}, work);
  ASSERT_EQ(made.exitStatus, 0) << made.output;
  for (const char* order : {"a first", "c first"}) {
    SCOPED_TRACE(order);
    ASSERT_EQ(RunPatcher(work + "/a.exe", data).exitStatus, 0);
    RunResult refused = RunPatcher(work + "/c.exe", data);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(WithoutTimes(refused.output),
              ConsoleText("Processing patch LINKDATA3-7: Changed since the patch was made\n"
                          "\tLINKDATA3 entry 7 holds the change of a.exe, installed WHEN: run this "
                          "patch with --over to install it on top, or remove that one first "
                          "(linkpatch-tool uninstall)\n"
                          "Nothing was changed: these files are not the ones this patch was made "
                          "for.\nPress Any Key..."));
    RunResult over = RunProgram(work + "/c.exe", {"--over"}, data);
    EXPECT_EQ(over.exitStatus, 0) << over.output;
    EXPECT_EQ(over.output,
              ConsoleText("Processing patch LINKDATA3-7: Done\nSuccess!\nPress Any Key..."));
    EXPECT_EQ(EntryContents(data)[3][7], TextBytes(5, 256));
    std::vector<std::string> names = std::string(order) == "a first"
                                         ? std::vector<std::string>{"a.exe", "c.exe"}
                                         : std::vector<std::string>{"c.exe", "a.exe"};
    RunResult first = RunTool({"uninstall", "data", names[0]}, work);
    EXPECT_EQ(first.exitStatus, 0) << first.output;
    // Removing a.exe from under c.exe keeps c.exe's bytes; removing c.exe gives a.exe's back.
    EXPECT_EQ(EntryContents(data)[3][7],
              names[0] == "a.exe" ? TextBytes(5, 256) : TextBytes(2, 256));
    RunResult second = RunTool({"uninstall", "data", names[1]}, work);
    EXPECT_EQ(second.exitStatus, 0) << second.output;
    EXPECT_TRUE(FiveFiles(data) == original);
  }
  RemoveFolder(work);
}

}  // namespace

namespace {

// With every receipt number but the last taken by empty receipts (what removals leave while a
// later receipt remains), an install takes number 9999; the next one is refused before it writes,
// and the first stays installed and can be taken back.
TEST(ReceiptTest, AnInstallWithNoReceiptNumberLeftIsRefusedAndTheEarlierOneKept) {
  std::string work = MakeTempFolder("receipt-limit"), data = work + "/data";
  ASSERT_EQ(RunTool({"sample", "data"}, work).exitStatus, 0);
  std::vector<Bytes> original = FiveFiles(data);
  uint64_t stub = ReadFileBytes(PatcherStubPath()).size();
  for (const char* name : {"a", "d"})
    WritePatchExecutable(
        PatcherStubPath(), work + "/" + name + ".exe",
        BuildPatchBlock(stub, 1, {{3, 7, kKindBytes, Bytes(8, static_cast<uint8_t>(*name)), 0}}));
  for (int n = 1; n < 9999; ++n) {
    char name[40];
    snprintf(name, sizeof name, "/linkpatch.receipt.%04d", n);
    std::ofstream(data + name);
  }
  ASSERT_EQ(RunPatcher(work + "/a.exe", data).exitStatus, 0);
  Bytes receipt = ReadFileBytes(data + "/linkpatch.receipt.9999");
  std::vector<Bytes> withA = FiveFiles(data);

  RunResult refused = RunPatcher(work + "/d.exe", data);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.output.find("Nothing was changed: every receipt number up to 9999 is taken in "
                                "this folder, so this install could not be taken back. Remove the "
                                "latest installed patch first (linkpatch-tool uninstall)."),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(refused.output.find("Success!"), std::string::npos) << refused.output;
  EXPECT_TRUE(FiveFiles(data) == withA);
  EXPECT_EQ(ReadFileBytes(data + "/linkpatch.receipt.9999"), receipt);

  EXPECT_EQ(WithoutTimes(RunTool({"installed", "data"}, work).output),
            ToolText("9999  a.exe (installed WHEN): intact\n"));
  RunResult removed = RunTool({"uninstall", "data", "--all"}, work);
  EXPECT_EQ(removed.exitStatus, 0) << removed.output;
  EXPECT_TRUE(FiveFiles(data) == original);
  EXPECT_FALSE(AnyReceipt(data));
  RemoveFolder(work);
}

}  // namespace
