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
#include "tests/json_schema_check.h"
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

// The tool's standard output of `words` in `work` as one document, held against `schema`; its
// exit status in `*status`.
nlohmann::json Document(const std::vector<std::string>& words, const std::string& work,
                        const std::string& schema, int* status) {
  std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>/dev/null"};
  if (ToolIsWindowsProgram()) {
    std::vector<std::string> runner = RunnerWords();
    shell.insert(shell.end(), runner.begin(), runner.end());
  }
  shell.push_back(ToolPath());
  shell.insert(shell.end(), words.begin(), words.end());
  RunResult run = RunNativeProgram("/bin/sh", shell, work);
  *status = run.exitStatus;
  EXPECT_EQ(SchemaErrors(run.output, schema), "") << run.output;
  nlohmann::json document = nlohmann::json::parse(run.output, nullptr, false);
  EXPECT_FALSE(document.is_discarded()) << run.output;
  return document;
}

// What a mod manager reads of the stack: each receipt's patch by name (its file's, for a patch
// without one) and identity, the entries it changed by archive and entry; then removals, a
// refused one naming what it refused, and --all naming each receipt it removed.
TEST(ReceiptTest, TheStackAndItsRemovalInJson) {
  Stack stack("receipts-json");
  int status = -1;
  nlohmann::json listed =
      Document({"installed", "data", "--json"}, stack.work, "installed", &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(listed["patches"].size(), 2u);
  using Json = nlohmann::json;
  auto entry = [](uint32_t archive, uint32_t n) {
    return Json{{"archive", archive}, {"entry", n}};
  };
  EXPECT_EQ(listed["patches"][0]["name"], "a.exe");
  // a.exe expanded LINKDATA1 entry 10 (its copy and its index record) and wrote LINKDATA3 entry 7.
  EXPECT_EQ(listed["patches"][0]["entries"], (Json{entry(1, 10), entry(3, 7)}));
  EXPECT_EQ(listed["patches"][1]["name"], "b.exe");
  EXPECT_EQ(listed["patches"][1]["entries"], (Json{entry(0, 3), entry(1, 10)}));
  for (size_t i = 0; i < 2; ++i) {
    const char* patch = i == 0 ? "a.exe" : "b.exe";
    SCOPED_TRACE(patch);
    Json shown = Document({"show", patch, "--json"}, stack.work, "show", &status);
    EXPECT_EQ(listed["patches"][i]["identity"], shown["identity"]);
    Json verified = Document({"verify", "data", patch, "--json"}, stack.work, "verify", &status);
    EXPECT_EQ(verified["patches"][0]["identity"], shown["identity"]);
    EXPECT_EQ(verified["patches"][0]["receipt"], i + 1);
  }

  // A name that matches nothing: nothing removed, and the document says which.
  const std::vector<Bytes> before = FiveFiles(stack.data);
  Json refused = Document({"uninstall", "data", "b.exe", "nothing", "--json"}, stack.work,
                          "uninstall", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(refused["status"], 1);
  ASSERT_EQ(refused["removals"].size(), 1u);
  EXPECT_EQ(refused["removals"][0]["named"], "nothing");
  EXPECT_EQ(refused["removals"][0]["receipt"], nullptr);
  EXPECT_EQ(refused["removals"][0]["status"], 1);
  EXPECT_TRUE(FiveFiles(stack.data) == before);

  Json removed =
      Document({"uninstall", "data", "--all", "--json"}, stack.work, "uninstall", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(removed["status"], 0);
  EXPECT_EQ(removed["drop"], false);
  ASSERT_EQ(removed["removals"].size(), 2u);
  EXPECT_EQ(removed["removals"][0],
            (Json{{"named", nullptr},
                  {"receipt", 2},
                  {"patch", "b.exe"},
                  {"status", 0},
                  {"line", "Removed b.exe: its bytes are back as they were before it."}}));
  EXPECT_EQ(removed["removals"][1]["receipt"], 1);
  EXPECT_EQ(removed["removals"][1]["patch"], "a.exe");
  EXPECT_TRUE(FiveFiles(stack.data) == stack.original);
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
  // The same as a document, with the patch's identity.
  RunResult json =
      RunProgram(stack.work + "/b.exe", {"--uninstall", "--check", "--json"}, stack.data);
  EXPECT_EQ(json.exitStatus, 0);
  EXPECT_EQ(SchemaErrors(json.output, "patcher_uninstall"), "") << json.output;
  nlohmann::json document = nlohmann::json::parse(json.output, nullptr, false);
  EXPECT_EQ(document["receipt"], 2);
  int status = -1;
  EXPECT_EQ(document["identity"],
            Document({"show", "b.exe", "--json"}, stack.work, "show", &status)["identity"]);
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

// Runs `words` of the tool in `work`, expecting success.
void Tool(const std::vector<std::string>& words, const std::string& work) {
  RunResult run = RunTool(words, work);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
}

// What one order of removal leaves: each step's output, and the five files at the end.
struct Removal {
  std::vector<std::string> outputs;
  std::vector<Bytes> files;
};

// a.exe gives a compressed motion container (LINKDATA1 entry 10) and a text entry (LINKDATA3
// entry 7) new content of other sizes, as `kind` ("content" or "delta"); b.exe, made against the
// folder a.exe left, writes 4 bytes inside the first's new content. Both installed, then removed
// in the order `order` names them.
Removal InstallBothAndRemove(const std::string& kind, const std::vector<std::string>& order,
                             const std::vector<Bytes>& original) {
  std::string work = MakeTempFolder("delta-receipts");
  Tool({"sample", "data"}, work);
  EXPECT_TRUE(FiveFiles(work + "/data") == original);
  Tool({"extract", "data", "1", "10", "-o", "old10.bin"}, work);
  Tool({"extract", "data", "3", "7", "-o", "old37.bin"}, work);
  Bytes entry10 = ReadFileBytes(work + "/old10.bin"), entry37 = ReadFileBytes(work + "/old37.bin");
  Bytes more = TextBytes(5, 300);
  entry10.insert(entry10.begin() + 20000, more.begin(), more.end());
  entry37.erase(entry37.begin() + 50, entry37.begin() + 90);
  WriteFileBytes(work + "/new10.bin", entry10);
  WriteFileBytes(work + "/new37.bin", entry37);
  WriteFileBytes(work + "/b.bin", PatternBytes(6, 4));
  std::ofstream(work + "/a.txt") << (kind == "delta" ? "1 10 delta old10.bin new10.bin\n"
                                                       "3 7 delta old37.bin new37.bin\n"
                                                     : "1 10 content new10.bin\n"
                                                       "3 7 content new37.bin\n");
  std::ofstream(work + "/b.txt") << "1 10 bytes@100 b.bin\n";
  std::string stub = PatcherStubPath();
  Tool({"make", "-o", "a.exe", "--stub", stub, "--against", "data", "a.txt"}, work);
  EXPECT_EQ(RunPatcher(work + "/a.exe", work + "/data").exitStatus, 0);
  Contents afterA = EntryContents(work + "/data");
  EXPECT_EQ(afterA[1][10], entry10);
  EXPECT_EQ(afterA[3][7], entry37);
  Tool({"make", "-o", "b.exe", "--stub", stub, "--against", "data", "b.txt"}, work);
  EXPECT_EQ(RunPatcher(work + "/b.exe", work + "/data").exitStatus, 0);
  Removal removal;
  for (const std::string& name : order) {
    RunResult run = RunTool({"uninstall", "data", name}, work);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    removal.outputs.push_back(run.output);
  }
  removal.files = FiveFiles(work + "/data");
  RemoveFolder(work);
  return removal;
}

// A delta is installed as new content is: its receipt puts the index record back and cuts the
// archive, under or over another patch, in either order.
TEST(ReceiptTest, DeltaInstallsComeOffAsNewContentDoesInEitherOrder) {
  std::string work = MakeTempFolder("delta-original");
  Tool({"sample", "data"}, work);
  std::vector<Bytes> original = FiveFiles(work + "/data");
  RemoveFolder(work);
  for (const std::vector<std::string>& order :
       {std::vector<std::string>{"a.exe", "b.exe"}, std::vector<std::string>{"b.exe", "a.exe"}}) {
    SCOPED_TRACE(order[0] + " first");
    Removal delta = InstallBothAndRemove("delta", order, original);
    Removal content = InstallBothAndRemove("content", order, original);
    EXPECT_EQ(delta.outputs, content.outputs);
    EXPECT_TRUE(delta.files == original);
    EXPECT_TRUE(content.files == original);
  }
}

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
