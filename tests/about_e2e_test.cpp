// End-to-end: a patch that says what it is. make and diff take its name, version, author and
// description; the patcher names it first; show, verify and conflicts name it, in text and JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/patch/check_section_writer.h"
#include "authoring/sample_folder.h"
#include "tests/json_schema_check.h"
#include "tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Given to both diff and make, so that the two patches can be compared byte for byte. Two of the
// values hold a space, which makes the manifest's command line quote them, while 1.2 and Ann stay
// bare.
const std::vector<std::string> kAboutWords = {"--name",        "Better Sky",   "--version",
                                              "1.2",           "--author",     "Ann",
                                              "--description", "Clearer skies"};

// A field the patch does not give is an empty string here, not a missing key. Json is the ordered
// kind, which compares objects in key order too, so the order of these four matters.
Json AboutJson(const std::string& name, const std::string& version, const std::string& author,
               const std::string& description) {
  return {{"name", name}, {"version", version}, {"author", author}, {"description", description}};
}

// Gives a test its own temporary folder with two sample data folders that differ in one entry,
// LINKDATA3 entry 7. The tool runs with that folder as its base, so a test names files relatively
// in the tool's arguments and through Path() when it opens them itself.
class AboutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = MakeTempFolder("about");
    original_ = MakeSampleFolder(1);
    edited_ = original_;
    size_t size = original_.archives[3][7].stored.size();
    // The new bytes are as many as the stored ones they replace.
    edited_.archives[3][7] = PlainEntry(PatternBytes(5, static_cast<uint32_t>(size)));
    for (const char* folder : {"original", "edited", "m"}) fs::create_directory(Path(folder));
    original_.Write(Path("original"));
    edited_.Write(Path("edited"));
  }
  void TearDown() override { RemoveFolder(work_); }

  std::string Path(const std::string& name) const { return work_ + "/" + name; }
  // The extra words go last, after the manifest's name in a make run, so the tool must take
  // options behind its file arguments as well.
  RunResult Tool(std::vector<std::string> words, const std::vector<std::string>& extra = {}) {
    words.insert(words.end(), extra.begin(), extra.end());
    return RunTool(words, work_);
  }
  // The one document of a run's standard output, parsed, and held against the schema named.
  Json Document(const RunResult& run, const std::string& schema = "") {
    // With exceptions off, output that is not JSON gives a discarded value. The test then fails
    // with the start of that output instead of ending in a throw.
    Json document = Json::parse(run.output, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << run.output.substr(0, 2000);
    if (!schema.empty()) {
      EXPECT_EQ(SchemaErrors(run.output, schema), "") << schema;
    }
    return document;
  }
  // The tool's standard output alone.
  RunResult ToolOut(const std::vector<std::string>& arguments) {
    // The shell takes the first word after the script as $0 and the rest as $@, so $0 is the tool
    // itself or, for a Windows program, the first word of its runner, if it has one. exec keeps
    // the exit status that of the program run. Standard error is dropped because a line of it amid
    // the JSON would break the parse.
    std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" 2>/dev/null"};
    if (ToolIsWindowsProgram()) {
      std::vector<std::string> runner = RunnerWords();
      words.insert(words.end(), runner.begin(), runner.end());
    }
    words.push_back(ToolPath());
    words.insert(words.end(), arguments.begin(), arguments.end());
    return RunNativeProgram("/bin/sh", words, work_);
  }

  std::string work_;
  DataFolder original_, edited_;
};

// diff with the four options, the make its manifest names, and a second patch made with a name
// alone: the patcher's first line, then each command naming them.
TEST_F(AboutTest, MadePatchesAreNamedByEveryCommand) {
  RunResult diff = Tool({"diff", "original", "edited", "-o", "p.exe", "--stub", PatcherStubPath(),
                         "--manifest-out", "m/patch.txt"},
                        kAboutWords);
  ASSERT_EQ(diff.exitStatus, 0) << diff.output;
  // The manifest's make command gives the same patch, options and all.
  Bytes manifest = ReadFileBytes(Path("m/patch.txt"));
  // The --layout and --against words were not given to diff above: it adds them itself, so that
  // the command can be run as it stands.
  std::string command = "linkpatch-tool make -o p.exe --stub " + ToolArgument(PatcherStubPath()) +
                        " --name \"Better Sky\" --version 1.2 --author Ann --description "
                        "\"Clearer skies\" --layout 1 --against original m/patch.txt";
  EXPECT_EQ(std::string(manifest.begin(), manifest.end()),
            "# " + command + "\n3 7 entry LINKDATA3-7.bin\n");
  // Leaves out --layout and orders the options differently from the manifest's command, and writes
  // to another name. The patch must come out the same all the same.
  RunResult make = Tool({"make", "-o", "made.exe", "--stub", PatcherStubPath(), "--against",
                         "original", "m/patch.txt"},
                        kAboutWords);
  ASSERT_EQ(make.exitStatus, 0) << make.output;
  EXPECT_EQ(ReadFileBytes(Path("made.exe")), ReadFileBytes(Path("p.exe")));
  // Made without --against: the section has no states, and still its about part.
  ASSERT_EQ(
      Tool({"make", "-o", "b.exe", "--stub", PatcherStubPath(), "--name", "Other", "m/patch.txt"})
          .exitStatus,
      0);

  fs::create_directory(Path("run"));
  original_.Write(Path("run"));
  RunResult run = RunPatcher(Path("p.exe"), Path("run"));
  EXPECT_EQ(run.output, ConsoleText("Patch: Better Sky 1.2\nProcessing patch LINKDATA3-7: Done\n"
                                    "Success!\nPress Any Key..."));
  EXPECT_EQ(run.exitStatus, 0);
  // Puts the original entry back. Both patches carry the same payload, so without this b.exe would
  // find its content already there and not say "Done".
  original_.Write(Path("run"));
  RunResult other = RunPatcher(Path("b.exe"), Path("run"));
  EXPECT_EQ(other.output, ConsoleText("Patch: Other\nProcessing patch LINKDATA3-7: Done\n"
                                      "Success!\nPress Any Key..."));
  // Runs on the folder b.exe has just patched, with no reset between. The entry already holds
  // p.exe's payload, which is why the lines below say "Already applied".
  RunResult json = RunProgram(Path("p.exe"), {"--json"}, Path("run"), "");
  Json document = Document(json, "run");
  EXPECT_EQ(document["about"], AboutJson("Better Sky", "1.2", "Ann", "Clearer skies"));
  EXPECT_EQ(document["lines"][0], "Patch: Better Sky 1.2");
  EXPECT_EQ(document["lines"][1], "Processing patch LINKDATA3-7: Already applied");
  EXPECT_EQ(document["records"][0]["line"], "Processing patch LINKDATA3-7: Already applied");

  RunResult show = Tool({"show", "p.exe"});
  // Compares just the part before the patch data line. Were that line missing, find would give
  // npos, substr the whole output, and the comparison would fail.
  EXPECT_EQ(show.output.substr(0, show.output.find("patch data version 1,")),
            ToolText("Better Sky 1.2 (p.exe)\nauthor: Ann\ndescription: Clearer skies\n"));
  Json shown = Document(ToolOut({"show", "--json", "p.exe"}), "show");
  EXPECT_EQ(shown["patch"], "p.exe");
  EXPECT_EQ(shown["about"], AboutJson("Better Sky", "1.2", "Ann", "Clearer skies"));
  // diff made this patch from two folders, so it carries states, unlike b.exe, which was made
  // without --against.
  EXPECT_EQ(shown["check_section"]["states"], true);
  EXPECT_EQ(Document(ToolOut({"show", "--json", "b.exe"}))["about"],
            AboutJson("Other", "", "", ""));

  // Both patches count as applied at once because they write the same bytes to the same entry.
  RunResult verify = Tool({"verify", "run", "p.exe", "b.exe"});
  EXPECT_EQ(verify.exitStatus, 0);
  EXPECT_NE(
      verify.output.find(ToolText("\nBetter Sky 1.2 (p.exe): applied\nOther (b.exe): applied\n")),
      std::string::npos)
      << verify.output;
  Json verified = Document(ToolOut({"verify", "run", "p.exe", "b.exe", "--json"}), "verify");
  EXPECT_EQ(verified["patches"][0]["patch"], "p.exe");
  EXPECT_EQ(verified["patches"][0]["about"],
            AboutJson("Better Sky", "1.2", "Ann", "Clearer skies"));
  // The patches are listed in the order of the command line, so index 1 is b.exe.
  EXPECT_EQ(verified["patches"][1]["about"], AboutJson("Other", "", "", ""));
  EXPECT_EQ(verified["patches"][1]["state"], "applied");

  RunResult conflicts = Tool({"conflicts", "p.exe", "b.exe"});
  // Status 1 tells that a conflict was found. Two patches that write the same entry conflict even
  // when, as here, their bytes are equal.
  EXPECT_EQ(conflicts.exitStatus, 1);
  EXPECT_EQ(conflicts.output,
            ToolText("Better Sky 1.2 (p.exe) record 0 (whole entry) and Other (b.exe) record 0 "
                     "(whole entry) both write LINKDATA3 entry 7\n"));
  Json pairs = Document(ToolOut({"conflicts", "--json", "p.exe", "b.exe"}), "conflicts");
  // Each patch's identity, as `installed` gives it, beside what it says it is.
  Json listed = pairs["patches"];
  // The expected list below is written out by hand and has no identities. `listed` is a copy, so
  // `pairs` still has them for the next check.
  for (Json& item : listed) item.erase("identity");
  EXPECT_EQ(pairs["patches"][0]["identity"], shown["identity"]);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(listed,
            (Json{{{"patch", "p.exe"},
                   {"about", AboutJson("Better Sky", "1.2", "Ann", "Clearer skies")},
                   {"layout", 1}},
                  {{"patch", "b.exe"}, {"about", AboutJson("Other", "", "", "")}, {"layout", 1}}}));
}

// A value that is not one line of text is a usage error, and no patch is written.
TEST_F(AboutTest, ValuesThatAreNotOneLineOfTextAreRefused) {
  // `problem` is the text that follows the option's name in the error line. The name of 1025 bytes
  // is one past the limit, and the lone 0xE9 would start a three-byte form that never comes.
  struct Case {
    const char* option;
    std::string value;
    const char* problem;
    bool nativeOnly;  // bytes a Windows program's command line cannot carry as they are
  } cases[] = {
      {"--name", std::string(1025, 'n'), "is longer than 1024 bytes", false},
      {"--version", "", "is empty", true},
      {"--author", "Ann\nBob", "holds a line break", true},
      {"--description", "a\tb", "holds a control character", true},
      {"--name", "Caf\xE9", "is not valid UTF-8", true},
  };
  // The unnamed stream closes at the end of this statement, so the manifest is complete on disk
  // before the tool reads it.
  std::ofstream(Path("patch.txt")) << "3 7 entry payload.bin\n";
  // A sound payload leaves the option's value as the one thing make can refuse, and serves the run
  // at the end that must succeed.
  WriteFileBytes(Path("payload.bin"), PatternBytes(5, original_.archives[3][7].stored.size()));
  for (const Case& c : cases) {
    if (c.nativeOnly && ToolIsWindowsProgram()) continue;
    for (const char* command : {"make", "diff"}) {
      SCOPED_TRACE(std::string(command) + " " + c.option + " (" + c.problem + ")");
      std::vector<std::string> words = {command};
      // The two commands place their inputs differently: diff takes its folders ahead of the
      // options here, make its manifest after them.
      if (std::string(command) == "diff") words.insert(words.end(), {"original", "edited"});
      words.insert(words.end(), {"-o", "p.exe", "--stub", PatcherStubPath(), c.option, c.value});
      if (std::string(command) == "make") words.push_back("patch.txt");
      RunResult run = Tool(words);
      EXPECT_EQ(run.exitStatus, 2);
      EXPECT_EQ(run.output,
                ToolText("linkpatch-tool " + std::string(command) + ": " + c.option + " " +
                         c.problem + "\n(see linkpatch-tool " + command + " --help)\n"));
      EXPECT_FALSE(fs::exists(Path("p.exe")));
    }
  }
  // The longest value is taken.
  RunResult longest = Tool({"make", "-o", "p.exe", "--stub", PatcherStubPath(), "--description",
                            std::string(1024, 'd'), "patch.txt"});
  // 1024 bytes is within the limit. This run has to stay after the loop, since it writes the p.exe
  // whose absence is checked there.
  EXPECT_EQ(longest.exitStatus, 0) << longest.output;
}

// A name beyond ASCII: the console line shows each such character as "?", the documents carry it
// whole. A changed byte of the name is a damaged patch, refused before any archive is opened.
TEST_F(AboutTest, NamesBeyondAsciiAndDamagedNames) {
  uint64_t stub = ReadFileBytes(PatcherStubPath()).size();
  Bytes payload = PatternBytes(5, static_cast<uint32_t>(original_.archives[3][7].stored.size()));
  // The name is given as UTF-8 bytes: a two-byte character, a space and a three-byte one. The
  // console line must show one "?" for each character, not for each byte.
  PatchAbout about = {"Caf\xC3\xA9 \xE7\xA9\xBA", "2.0", "", ""};
  Bytes block = BuildCheckedPatchBlock(stub, 1, {{3, 7, kKindWholeEntry, payload}}, nullptr, about);
  WritePatchExecutable(PatcherStubPath(), Path("u.exe"), block);
  // Patches the "original" folder itself, so the runs after this one meet the new entry there.
  RunResult run = RunPatcher(Path("u.exe"), Path("original"));
  EXPECT_EQ(run.output, ConsoleText("Patch: Caf? ? 2.0\nProcessing patch LINKDATA3-7: Done\n"
                                    "Success!\nPress Any Key..."));
  Json document = Document(RunProgram(Path("u.exe"), {"--json", "--check"}, Path("original"), ""));
  EXPECT_EQ(document["about"], AboutJson(about.name, "2.0", "", ""));
  EXPECT_EQ(Document(ToolOut({"show", "--json", "u.exe"}))["about"]["name"], about.name);

  Bytes bad = ReadFileBytes(Path("u.exe"));
  // Searches from the end, so that the same three letters earlier in the file, in the patcher's
  // own bytes, are not taken for the name.
  size_t at = std::string(bad.begin(), bad.end()).rfind("Caf");
  ASSERT_NE(at, std::string::npos);
  bad[at] ^= 0x20;  // "caf": still a sound name, but not the one the hash covers
  WriteFileBytes(Path("bad.exe"), bad);
  // The file just written is a new one and may lack the execute bit, without which it could not be
  // run.
  fs::permissions(Path("bad.exe"), fs::perms::owner_exec, fs::perm_options::add);
  // Read after u.exe has changed the archive and before the damaged patch runs, so the comparison
  // below shows what the damaged one did alone.
  Bytes archive = ReadFileBytes(Path("original/LINKDATA3.BIN"));
  RunResult damaged = RunPatcher(Path("bad.exe"), Path("original"));
  // No "Patch:" line comes first: a name that fails the hash is not shown.
  EXPECT_EQ(damaged.output,
            ConsoleText("Invalid patch data: the patch file is damaged, download it again\n"
                        "Press Any Key..."));
  EXPECT_EQ(damaged.exitStatus, 1);
  EXPECT_EQ(ReadFileBytes(Path("original/LINKDATA3.BIN")), archive);
  // The tool refuses the damaged file too, with its own status 2 where the patcher gives 1.
  EXPECT_EQ(Tool({"show", "bad.exe"}).exitStatus, 2);
}

}  // namespace
