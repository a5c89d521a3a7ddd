// End-to-end: the --json documents of show, list, verify and conflicts, parsed and compared
// field by field with what the sample folder and the patches hold. Runs against the Windows tool
// too (LINKPATCH_TOOL): every path given is relative, so the documents are the same there.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/patch/check_section_writer.h"
#include "app/patch/patch_identity.h"
#include "archive/archive_file.h"
#include "archive/motion_locator.h"
#include "platform/utf8.h"
#include "tests/json_schema_check.h"
#include "tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Each test works in a temporary folder of its own, where the tool under test has just made the
// sample folder `data`. Patches are written beside it and the tool is started inside it, so the
// documents hold bare relative names.
class ToolJsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = MakeTempFolder("tool-json");
    ASSERT_EQ(RunTool({"sample", "data"}, work_).exitStatus, 0);
    // The patch block follows the stub in the executable, so its offsets count from the stub's
    // length: the first payload of a patch lies at exactly stubLength_.
    stubLength_ = ReadFileBytes(PatcherStubPath()).size();
  }
  void TearDown() override { RemoveFolder(work_); }

  // With `checked` the block also carries a check section holding payload hashes but no before and
  // after hashes, which show reports as "states": false.
  void WritePatch(const std::string& name, LayoutType layout,
                  const std::vector<FixtureRecord>& records, bool checked = false) {
    WritePatchExecutable(PatcherStubPath(), work_ + "/" + name,
                         checked ? BuildCheckedPatchBlock(stubLength_, layout, records)
                                 : BuildPatchBlock(stubLength_, layout, records));
  }
  // The tool's standard output alone, parsed as one document, and its exit status.
  Json Document(const std::vector<std::string>& arguments, int* status) {
    // The shell takes the first word after the script as $0 and the rest as "$@", so $0 is the
    // runner when there is one and otherwise the tool. Standard error is dropped here, where
    // RunTool folds it in, because one warning among the output would stop it parsing as JSON.
    std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" 2>/dev/null"};
    if (ToolIsWindowsProgram()) {
      std::vector<std::string> runner = RunnerWords();
      words.insert(words.end(), runner.begin(), runner.end());
    }
    words.push_back(ToolPath());
    words.insert(words.end(), arguments.begin(), arguments.end());
    RunResult run = RunNativeProgram("/bin/sh", words, work_);
    *status = run.exitStatus;
    // The last argument turns exceptions off: output that is not JSON comes back as a discarded
    // value, and the next line reports it together with the text itself.
    Json document = Json::parse(run.output, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << run.output.substr(0, 2000);
    // Every document the tests read is held against its schema, the check's the run's.
    std::string schema = arguments[0] == "check" ? "run" : arguments[0];
    // The schema is chosen by the first argument, so callers must put the command there, ahead of
    // any option, and never pass an empty list.
    EXPECT_EQ(SchemaErrors(run.output, schema), "") << run.output.substr(0, 2000);
    return document;
  }
  // The identity of the patch file `name`, as the receipts keep it.
  std::string Identity(const std::string& name) {
    CFile file;
    // EXPECT and not ASSERT, here and below: a fatal assertion returns without a value, which a
    // function returning a string cannot do.
    EXPECT_TRUE(file.Open(Utf8ToWide(work_ + "/" + name).c_str(),
                          CFile::kModeRead | CFile::kShareDenyNone));
    // Zeroed so that a failed read still returns a defined string; the test has failed by then
    // anyway.
    ContentHash identity{};
    EXPECT_TRUE(ReadPatchIdentity(file, &identity));
    return HashHex(identity);
  }

  std::string work_;
  uint64_t stubLength_ = 0;
};

std::string Hash(const Bytes& bytes) {
  return HashHex(HashBytes(bytes.data(), bytes.size()));
}

TEST_F(ToolJsonTest, ShowGivesTheTrailerRecordsAndSection) {
  Bytes motion = PatternBytes(1, kMotionBlockSize), text = TextBytes(9, 100);
  // Entry 5 of a layout-4 LINKDATA2 is stored below zero; a record without payload is ignored.
  WritePatch("p.exe", 4, {{0, 3, kKindMotion, motion}, {2, 104, 0, text}, {2, 0xFFFFFEDD, 0, text}},
             true);
  int status = -1;
  Json document = Document({"show", "--json", "p.exe"}, &status);
  EXPECT_EQ(status, 0);
  // Builds one expected record. `entry` is the number in the folder's numbering and `stored` the
  // one in the patch: for LINKDATA2 in layout 4 they differ by 296, so 104 stands for 400 and
  // 0xFFFFFEDD, which is -291 as a signed number, for 5.
  auto record = [&](size_t i, uint32_t archive, int32_t entry, int32_t stored, const char* kind,
                    uint64_t offset, uint64_t length) {
    return Json{{"record", i},
                {"archive", archive},
                {"entry", entry},
                {"stored_entry", stored},
                {"kind", kind},
                {"payload_offset", offset},
                {"payload_length", length},
                {"ignored", false}};
  };
  // Payloads lie one after another from the stub's end, 0x8400, 100 and 100 bytes long, and the
  // record table follows them, hence 0x8400 + 200. An ordered_json compares its keys in order too,
  // so the keys here must stand in the order the tool writes them.
  Json expected = {{"schema", 1},
                   {"patch", "p.exe"},
                   {"identity", Identity("p.exe")},
                   {"version", 1},
                   {"layout_type", 4},
                   {"table_offset", stubLength_ + 0x8400 + 200},
                   {"records",
                    {record(0, 0, 3, 3, "motion", stubLength_, 0x8400),
                     record(1, 2, 400, 104, "entry", stubLength_ + 0x8400, 100),
                     record(2, 2, 5, -291, "entry", stubLength_ + 0x8400 + 100, 100)}},
                   {"check_section",
                    {{"states", false},
                     {"records",
                      {{{"record", 0}, {"payload_hash", Hash(motion)}},
                       {{"record", 1}, {"payload_hash", Hash(text)}},
                       {{"record", 2}, {"payload_hash", Hash(text)}}}}}}};
  EXPECT_EQ(document, expected) << document.dump(2);

  // Covers what the first patch does not: no check section gives null, an empty payload marks its
  // record ignored, and a kind without a name is shown by its number.
  WritePatch("plain.exe", 1, {{3, 7, 0, Bytes{}}, {3, 7, 7, Bytes(8)}});
  document = Document({"show", "plain.exe", "--json"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(document["check_section"].is_null());
  EXPECT_EQ(document["records"][0]["ignored"], true);
  EXPECT_EQ(document["records"][1]["kind"], "kind 7");
}

// Every entry as the index gives it, and the motion column from the entry's own header.
TEST_F(ToolJsonTest, ListGivesEveryEntryOfTheIndex) {
  int status = -1;
  Json document = Document({"list", "data", "--json"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(document["folder"], "data");
  // Fatal, because the loop below indexes the array. A missing key would fail here as well, since
  // operator[] then yields null, whose size is 0.
  ASSERT_EQ(document["archives"].size(), 4u);
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    SCOPED_TRACE(a);
    const Json& archive = document["archives"][a];
    CZEPHFile_BIN_TQ4 file;
    ASSERT_TRUE(file.Open(Utf8ToWide(work_ + "/data/" + WideToUtf8(ArchiveFileName(a))).c_str(),
                          CFile::kModeRead | CFile::kShareDenyNone));
    EXPECT_EQ(archive["archive"], a);
    EXPECT_EQ(archive["file"], WideToUtf8(ArchiveFileName(a)));
    EXPECT_EQ(archive["entry_count"], file.GetEntryCount());
    ASSERT_EQ(archive["entries"].size(), file.GetEntryCount());
    for (uint32_t n = 0; n < file.GetEntryCount(); ++n) {
      IndexEntry entry = file.GetIndexEntry(n);
      // The motion flag is spelled out and not asked of the archive class: in the sample folder
      // just entry 3 of LINKDATA0 and entry 10 of LINKDATA1 may have it.
      Json expected = {{"entry", n},
                       {"offset", entry.offset},
                       {"size", entry.size},
                       {"stored_size", entry.storedSize},
                       {"compressed", file.IsEntryCompressed(n)},
                       {"motion", (a == 0 && n == 3) || (a == 1 && n == 10)}};
      // Stops at the first wrong entry of an archive, since a shifted column would otherwise
      // report thousands of them. The failure is not fatal, so the remaining archives are still
      // compared.
      if (archive["entries"][n] != expected) {
        ADD_FAILURE() << "entry " << n << ": " << archive["entries"][n].dump();
        break;
      }
    }
  }
  // Naming an archive leaves one element in the array, and that element keeps its own number, 3,
  // though it now stands at position 0.
  document = Document({"list", "data", "3", "--json"}, &status);
  ASSERT_EQ(document["archives"].size(), 1u);
  EXPECT_EQ(document["archives"][0]["archive"], 3);
}

// A patch's state and each record's, by archive and entry in the folder's numbering, beside the
// folder's health; the exit status answers as without --json.
TEST_F(ToolJsonTest, VerifyGivesTheFolderAndEachPatch) {
  Bytes block = PatternBytes(3, kMotionBlockSize);
  WritePatch("p.exe", 1, {{1, 10, kKindMotion, block}, {3, 7, 0, TextBytes(1, 256)}});
  WritePatch("other.exe", 4, {{0, 3, kKindMotion, block}});
  // LINKDATA2 entry 5 is compressed in the sample folder, and a whole-entry record cannot replace
  // a compressed entry, so this record is expected as refused.
  WritePatch("bad.exe", 1, {{2, 5, 0, TextBytes(1, 4096)}});
  auto records = [](const std::vector<std::array<uint32_t, 3>>& list, const char* state) {
    Json records = Json::array();
    for (const auto& [index, archive, entry] : list)
      records.push_back(
          {{"record", index}, {"archive", archive}, {"entry", entry}, {"state", state}});
    return records;
  };
  // The part shared by the three documents below, each adding its own "patches" as the last key.
  // The entries checked are the sum of the counts: 541 + 14691 + 443 + 25039 = 40714.
  Json health = {{"schema", 1},
                 {"folder", "data"},
                 {"layout", 1},
                 {"entry_counts", {541, 14691, 443, 25039}},
                 {"entries_checked", 40714},
                 {"sound", true},
                 {"problems", Json::array()},
                 {"interrupted_run_undone", false}};
  int status = -1;
  Json document = Document({"verify", "--json", "data", "p.exe", "other.exe", "bad.exe"}, &status);
  EXPECT_EQ(status, 1);
  Json expected = health;
  // A patch of another layout is refused as a whole, so it has a "refusal" and an empty record
  // list. In bad.exe the layout fits and the single record is refused, which makes the patch's
  // state "changed".
  expected["patches"] = {{{"patch", "p.exe"},
                          {"identity", Identity("p.exe")},
                          {"receipt", nullptr},
                          {"state", "not applied"},
                          {"records", records({{0, 1, 10}, {1, 3, 7}}, "not applied")}},
                         {{"patch", "other.exe"},
                          {"identity", Identity("other.exe")},
                          {"receipt", nullptr},
                          {"state", "not for this folder"},
                          {"refusal", "Invalid LINKDATA0.BIN"},
                          {"records", Json::array()}},
                         {{"patch", "bad.exe"},
                          {"identity", Identity("bad.exe")},
                          {"receipt", nullptr},
                          {"state", "changed"},
                          {"records", records({{0, 2, 5}}, "refused")}}};
  EXPECT_EQ(document, expected) << document.dump(2);

  // The patcher's result is not checked here; a run that failed would show in the next document,
  // which must say "applied".
  RunPatcher(work_ + "/p.exe", work_ + "/data");
  document = Document({"verify", "data", "p.exe", "--json"}, &status);
  EXPECT_EQ(status, 0);
  expected = health;
  // Installed by the patcher: its receipt is named.
  expected["patches"] = {{{"patch", "p.exe"},
                          {"identity", Identity("p.exe")},
                          {"receipt", 1},
                          {"state", "applied"},
                          {"records", records({{0, 1, 10}, {1, 3, 7}}, "applied")}}};
  EXPECT_EQ(document, expected) << document.dump(2);

  // A patch that cannot be read: still one document, and trouble.
  document = Document({"verify", "data", "missing.exe", "--json"}, &status);
  EXPECT_EQ(status, 2);
  expected = health;
  expected["patches"] = {{{"patch", "missing.exe"},
                          {"identity", nullptr},
                          {"receipt", nullptr},
                          {"state", "unreadable"}}};
  EXPECT_EQ(document, expected) << document.dump(2);
}

TEST_F(ToolJsonTest, VerifyNamesTheEntryOfAProblem) {
  // Into the zlib stream of the first chunk of LINKDATA2 entry 5 (at 128 + 4).
  Bytes archive = ReadFileBytes(work_ + "/data/LINKDATA2.BIN");
  // 140 is 128 + 4 + 8, so the flipped byte lies eight bytes into the stream, past the two-byte
  // zlib header. The file keeps its length and the index is untouched, which leaves decoding as
  // the one thing that fails.
  archive[5 * 16 + 140] ^= 0xFF;
  WriteFileBytes(work_ + "/data/LINKDATA2.BIN", archive);
  int status = -1;
  Json document = Document({"verify", "--json", "data"}, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(document["sound"], false);
  EXPECT_EQ(document["problems"],
            Json::parse(R"([{"message": "LINKDATA2 entry 5 is compressed and does not decode )"
                        R"(completely", "archive": 2, "entry": 5}])"));
}

TEST_F(ToolJsonTest, ConflictsGivesEveryPairByEntry) {
  // a.exe and b.exe write the same block to LINKDATA1 entry 10 and must still be reported: a
  // conflict goes by the entry, whatever the payloads hold.
  Bytes block(kMotionBlockSize, 1), bytes(8, 2);
  WritePatch("a.exe", 1, {{1, 10, kKindMotion, block}, {3, 7, 0, bytes}});
  WritePatch("b.exe", 1, {{0, 3, 0, bytes}, {1, 10, kKindMotion, block}});
  WritePatch("c.exe", 4, {{2, 104, 0, bytes}});
  int status = -1;
  Json document = Document({"conflicts", "--json", "a.exe", "b.exe", "c.exe"}, &status);
  EXPECT_EQ(status, 1);
  Json expected = {{"schema", 1},
                   {"patches",
                    {{{"patch", "a.exe"}, {"identity", Identity("a.exe")}, {"layout", 1}},
                     {{"patch", "b.exe"}, {"identity", Identity("b.exe")}, {"layout", 1}},
                     {{"patch", "c.exe"}, {"identity", Identity("c.exe")}, {"layout", 4}}}},
                   {"conflicts",
                    {{{"layout", 1},
                      {"archive", 1},
                      {"entry", 10},
                      {"first", {{"patch", "a.exe"}, {"record", 0}, {"kind", "motion"}}},
                      {"second", {{"patch", "b.exe"}, {"record", 1}, {"kind", "motion"}}}}}}};
  EXPECT_EQ(document, expected) << document.dump(2);

  // No conflict gives an empty array, not null, and exit status 0.
  document = Document({"conflicts", "a.exe", "c.exe", "--json"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(document["conflicts"], Json::array());
}

// A POSIX name may hold any bytes: the document stays valid UTF-8, each stray byte a U+FFFD.
TEST_F(ToolJsonTest, NamesThatAreNotUtf8StayValidJson) {
  if (ToolIsWindowsProgram()) GTEST_SKIP() << "names that are not UTF-8 are POSIX byte names";
  fs::rename(work_ + "/data", work_ + "/\xFF-data");
  int status = -1;
  // Archive 0 alone keeps the document to 541 entries; the folder's name is what matters here.
  Json document = Document({"list", "\xFF-data", "0", "--json"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(document["folder"], "\xEF\xBF\xBD-data");
}

}  // namespace

// check --json: the patcher's plan as the patcher's --check --json gives it, its lines those the
// text check prints, the folder untouched.
TEST_F(ToolJsonTest, CheckGivesThePlanOfTheRun) {
  // Every record in this test has kind "entry" and no blocking receipt, because nothing is
  // installed in a fresh sample folder.
  auto record = [](size_t index, uint32_t archive, int32_t entry, const char* state,
                   const std::string& line) {
    return Json{{"record", index},
                {"archive", archive},
                {"entry", entry},
                {"kind", "entry"},
                {"state", state},
                {"line", line},
                {"blocking_receipt", nullptr},
                {"over_would_serve", false}};
  };
  const std::string done = "Processing patch LINKDATA1-2: Done";
  const std::string skipped = "Processing patch LINKDATA2-443: Unmatch data length";
  WritePatch("plain.exe", 1, {{1, 2, 0, PatternBytes(3, 10)}});
  // LINKDATA2 has 443 entries, numbered 0 to 442, so entry 443 is one past the end. Without a
  // check section such a record is skipped while the next is still planned: status 3, yet
  // "Success!" closes the lines.
  WritePatch("skips.exe", 1, {{2, 443, 0, PatternBytes(4, 4)}, {1, 2, 0, PatternBytes(3, 10)}});
  WritePatch("other.exe", 2, {{1, 2, 0, PatternBytes(3, 10)}});
  // `status` is expected twice, as the tool's exit status and as the document's "status" field.
  // `refusal` is a Json so that it can be null or a string.
  struct Case {
    const char* patch;
    int status;
    const char* outcome;
    Json records;
    Json refusal;
    Json lines;
  } cases[] = {
      {"plain.exe", 0, "success", {record(0, 1, 2, "to_write", done)}, nullptr, {done, "Success!"}},
      {"skips.exe",
       3,
       "skipped",
       {record(0, 2, 443, "refused", skipped), record(1, 1, 2, "to_write", done)},
       nullptr,
       {skipped, done, "Success!"}},
      {"other.exe",
       1,
       "refused",
       Json::array(),
       "Invalid LINKDATA1.BIN",
       {"Invalid LINKDATA1.BIN"}},
  };
  // The archive that holds the planned entry 1-2, and the index: a check that wrote anything of
  // its plan would show in these.
  const std::vector<Bytes> before = {ReadFileBytes(work_ + "/data/LINKDATA1.BIN"),
                                     ReadFileBytes(work_ + "/data/LINKDATA.idx")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    int status = -1;
    Json document = Document({"check", "--json", c.patch, "data"}, &status);
    EXPECT_EQ(status, c.status);
    // The outer parentheses are needed: the preprocessor would take the commas between the braces
    // as separating macro arguments.
    EXPECT_EQ(document, (Json{{"schema", 1},
                              {"status", c.status},
                              {"outcome", c.outcome},
                              {"checked_only", true},
                              {"data_folder", "data"},
                              {"identity", Identity(c.patch)},
                              {"receipt", nullptr},
                              {"records", c.records},
                              {"refusal", c.refusal},
                              {"failure", nullptr},
                              {"lines", c.lines}}))
        << document.dump(2);
    // The text check prints the document's lines.
    RunResult text = RunTool({"check", c.patch, "data"}, work_);
    // RunTool folds standard error into the output, so the comparison below also fails if the text
    // check prints anything beyond these lines.
    EXPECT_EQ(text.exitStatus, c.status);
    std::string lines;
    for (const Json& line : c.lines) lines += line.get<std::string>() + "\n";
    EXPECT_EQ(text.output, ToolText(lines));
  }
  EXPECT_EQ(ReadFileBytes(work_ + "/data/LINKDATA1.BIN"), before[0]);
  EXPECT_EQ(ReadFileBytes(work_ + "/data/LINKDATA.idx"), before[1]);
}
