#include "app/patch/check_section.h"

#include <gtest/gtest.h>

#include "app/patch/check_section_writer.h"
#include "platform/endian.h"
#include "platform/file.h"
#include "platform/utf8.h"
#include "tests/fixtures.h"

namespace {

constexpr uint32_t kStubBytes = 64;

std::vector<FixtureRecord> SampleRecords() {
  return {{0, 1, kKindWholeEntry, PatternBytes(1, 10)},
          {3, 2, kKindMotion, PatternBytes(2, 20)},
          {7, 3, kKindWholeEntry, {}}};  // length 0: hashed as no bytes
}

std::vector<RecordStates> SampleStates() {
  std::vector<RecordStates> states(3);
  for (uint8_t i = 0; i < 3; ++i) {
    states[i].before.fill(i);
    states[i].after.fill(static_cast<uint8_t>(0x80 + i));
  }
  return states;
}

const PatchAbout kSampleAbout = {"Better Sky", "1.2", "Ann \xC3\x89", "Clearer skies"};

Bytes SamplePatch(const std::vector<RecordStates>* states, const PatchAbout& about = {}) {
  Bytes file(kStubBytes, 0xCC);
  Bytes block = BuildCheckedPatchBlock(file.size(), 4, SampleRecords(), states, about);
  file.insert(file.end(), block.begin(), block.end());
  return file;
}

// Where the section begins in a patch whose footer is sound.
size_t SectionStart(const Bytes& file) {
  const uint8_t* footer = file.data() + file.size() - kTrailerBytes - kCheckFooterBytes;
  return file.size() - kTrailerBytes - kCheckFooterBytes - ReadU32LE(footer);
}

// Writes the section's own hash again after a change, so that only the change is wrong.
void Reseal(Bytes* file) {
  size_t start = SectionStart(*file);
  size_t hashAt = file->size() - kTrailerBytes - kCheckFooterBytes - kContentHashBytes;
  ContentHash own = HashBytes(file->data() + start, hashAt - start);
  std::copy(own.begin(), own.end(), file->begin() + static_cast<long>(hashAt));
}

class CheckSectionTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempFolder("check"); }
  void TearDown() override { RemoveFolder(dir_); }

  CheckSectionStatus Read(const Bytes& file, CheckSection* section = nullptr) {
    WriteFileBytes(dir_ + "/patch", file);
    CFile exe;
    EXPECT_TRUE(exe.Open(Utf8ToWide(dir_ + "/patch").c_str(), CFile::kModeRead));
    PatchTrailer trailer;
    std::vector<PatchRecord> records;
    if (ReadPatchBlock(exe, &trailer, &records) != PatchBlockStatus::kOk)
      return CheckSectionStatus::kDamaged;
    CheckSection ignored;
    return ReadCheckSection(exe, trailer, records, section ? section : &ignored);
  }

  std::string dir_;
};

TEST_F(CheckSectionTest, BytesArePinned) {
  Bytes table(2 * kRecordBytes, 0x11);
  std::vector<ContentHash> payloads(2);
  payloads[0].fill(0xA0);
  payloads[1].fill(0xA1);
  std::vector<RecordStates> states = {{}, {}};
  states[1].after.fill(0xB1);
  Bytes section = BuildCheckSection(2, table, payloads, &states);
  ASSERT_EQ(section.size(), 32 + 2 * 48 + 16 + kCheckFooterBytes);
  EXPECT_EQ(ReadU32LE(section.data()), 1u);       // version
  EXPECT_EQ(ReadU32LE(section.data() + 4), 2u);   // record count
  EXPECT_EQ(ReadU32LE(section.data() + 8), 1u);   // before and after hashes
  EXPECT_EQ(ReadU32LE(section.data() + 12), 2u);  // layout type
  ContentHash tableHash = HashBytes(table.data(), table.size());
  EXPECT_EQ(Bytes(section.begin() + 16, section.begin() + 32),
            Bytes(tableHash.begin(), tableHash.end()));
  EXPECT_EQ(section[32], 0xA0);
  EXPECT_EQ(section[48], 0xA1);
  EXPECT_EQ(section[64 + 32 + 16], 0xB1);  // record 1's after
  ContentHash own = HashBytes(section.data(), 32 + 2 * 48);
  EXPECT_EQ(Bytes(section.begin() + 128, section.begin() + 144), Bytes(own.begin(), own.end()));
  EXPECT_EQ(ReadU32LE(section.data() + 144), 144u);
  EXPECT_EQ(std::string(section.end() - 8, section.end()), "PATCHCHK");
  // The hash itself: XXH3-128 of "abc" in its canonical form.
  EXPECT_EQ(HashHex(HashBytes("abc", 3)), "06b05ab6733a618578af5f94892f3950");
  CContentHasher pieces;
  pieces.Update("a", 1);
  pieces.Update("bc", 2);
  EXPECT_EQ(pieces.Finish(), HashBytes("abc", 3));
}

TEST_F(CheckSectionTest, ReadsWhatWasWrittenWithAndWithoutStates) {
  std::vector<RecordStates> states = SampleStates();
  for (const std::vector<RecordStates>* given :
       {static_cast<std::vector<RecordStates>*>(nullptr), &states}) {
    SCOPED_TRACE(given ? "with states" : "without states");
    CheckSection section;
    ASSERT_EQ(Read(SamplePatch(given), &section), CheckSectionStatus::kVerified);
    EXPECT_TRUE(section.present);
    EXPECT_EQ(section.hasStates, given != nullptr);
    ASSERT_EQ(section.payloads.size(), 3u);
    Bytes second = PatternBytes(2, 20);
    EXPECT_EQ(section.payloads[1], HashBytes(second.data(), second.size()));
    EXPECT_EQ(section.payloads[2], HashBytes(nullptr, 0));
    if (given) {
      ASSERT_EQ(section.states.size(), 3u);
      EXPECT_EQ(section.states[2].after, states[2].after);
    }
  }
  Bytes seed(kStubBytes, 0xCC);
  Bytes block = BuildPatchBlock(seed.size(), 4, SampleRecords());
  seed.insert(seed.end(), block.begin(), block.end());
  EXPECT_EQ(Read(seed), CheckSectionStatus::kAbsent);
}

// Sections that are sound as bytes (their own hash written again) but do not fit the patch, and
// sections whose bounds are wrong.
TEST_F(CheckSectionTest, MalformedSectionsAreRefused) {
  std::vector<RecordStates> states = SampleStates();
  const Bytes good = SamplePatch(&states);
  const size_t start = SectionStart(good);
  const size_t lengthAt = good.size() - kTrailerBytes - kCheckFooterBytes;
  struct Case {
    const char* name;
    size_t position;
    uint32_t value;
    bool reseal;
    CheckSectionStatus expected;
  } cases[] = {
      {"length beyond the file", lengthAt, 0xFFFFFF00, false, CheckSectionStatus::kDamaged},
      {"length too short for a header", lengthAt, 40, false, CheckSectionStatus::kDamaged},
      {"length zero", lengthAt, 0, false, CheckSectionStatus::kDamaged},
      {"record count disagrees", start + 4, 2, true, CheckSectionStatus::kDamaged},
      {"layout type disagrees", start + 12, 1, true, CheckSectionStatus::kDamaged},
      {"states flag without the states", start + 8, 0, true, CheckSectionStatus::kDamaged},
      {"a newer version", start, 2, true, CheckSectionStatus::kUnsupported},
      {"an unknown flag", start + 8, 5, true, CheckSectionStatus::kUnsupported},
      {"about flag without the about part", start + 8, 3, true, CheckSectionStatus::kDamaged},
      {"a newer version, damaged", start, 2, false, CheckSectionStatus::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    WriteU32LE(bad.data() + c.position, c.value);
    if (c.reseal) Reseal(&bad);
    EXPECT_EQ(Read(bad), c.expected);
  }
}

// One byte changed anywhere from the first payload to the trailer's signature: the block is
// refused, by its section or by the trailer's checks. A changed footer signature alone makes it
// a patch without a section, which nothing can tell apart.
TEST_F(CheckSectionTest, EveryCorruptedByteIsRefused) {
  std::vector<RecordStates> states = SampleStates();
  for (const PatchAbout& about : {PatchAbout(), kSampleAbout}) {
    SCOPED_TRACE(about.Empty() ? "without an about part" : "with an about part");
    const Bytes good = SamplePatch(&states, about);
    const size_t signature = good.size() - kTrailerBytes - 8;
    for (size_t position = kStubBytes; position < good.size() - 8; ++position) {
      if (position >= signature && position < signature + 8) continue;
      Bytes bad = good;
      bad[position] ^= 0x01;
      EXPECT_NE(Read(bad), CheckSectionStatus::kVerified) << position;
    }
  }
}

TEST_F(CheckSectionTest, AboutPartBytesArePinned) {
  Bytes table(kRecordBytes, 0x11);
  std::vector<ContentHash> payloads(1);
  Bytes plain = BuildCheckSection(1, table, payloads, nullptr);
  Bytes section = BuildCheckSection(1, table, payloads, nullptr, {"Sky", "", "Ann", ""});
  // Four fields after the one payload hash: "Sky", none, "Ann", none.
  const size_t at = 32 + 16;
  ASSERT_EQ(section.size(), plain.size() + 4 * 4 + 3 + 3);
  EXPECT_EQ(ReadU32LE(section.data() + 8), 2u);  // the about part, no before and after hashes
  EXPECT_EQ(ReadU32LE(section.data() + at), 3u);
  EXPECT_EQ(std::string(section.begin() + at + 4, section.begin() + at + 7), "Sky");
  EXPECT_EQ(ReadU32LE(section.data() + at + 7), 0u);
  EXPECT_EQ(ReadU32LE(section.data() + at + 11), 3u);
  EXPECT_EQ(std::string(section.begin() + at + 15, section.begin() + at + 18), "Ann");
  EXPECT_EQ(ReadU32LE(section.data() + at + 18), 0u);
  size_t hashAt = at + 22;
  ContentHash own = HashBytes(section.data(), hashAt);
  EXPECT_EQ(Bytes(section.begin() + static_cast<long>(hashAt),
                  section.begin() + static_cast<long>(hashAt) + 16),
            Bytes(own.begin(), own.end()));
  EXPECT_EQ(ReadU32LE(section.data() + hashAt + 16), hashAt + 16);
  // An empty about part is no part at all: the section is the one made without it.
  EXPECT_EQ(BuildCheckSection(1, table, payloads, nullptr, PatchAbout()), plain);
}

TEST_F(CheckSectionTest, AboutPartIsReadBackWithAndWithoutStates) {
  std::vector<RecordStates> states = SampleStates();
  for (const std::vector<RecordStates>* given :
       {static_cast<std::vector<RecordStates>*>(nullptr), &states}) {
    SCOPED_TRACE(given ? "with states" : "without states");
    CheckSection section;
    ASSERT_EQ(Read(SamplePatch(given, kSampleAbout), &section), CheckSectionStatus::kVerified);
    EXPECT_EQ(section.about, kSampleAbout);
    EXPECT_EQ(section.hasStates, given != nullptr);
    if (given) {
      EXPECT_EQ(section.states[1].before, states[1].before);
    }
    ASSERT_EQ(Read(SamplePatch(given), &section), CheckSectionStatus::kVerified);
    EXPECT_TRUE(section.about.Empty());
  }
  CheckSection section;
  PatchAbout longest = {
      std::string(kAboutFieldMaxBytes, 'n'), std::string(kAboutFieldMaxBytes, 'v'),
      std::string(kAboutFieldMaxBytes, 'a'), std::string(kAboutFieldMaxBytes, 'd')};
  ASSERT_EQ(Read(SamplePatch(nullptr, longest), &section), CheckSectionStatus::kVerified);
  EXPECT_EQ(section.about, longest);
}

// About parts sound as bytes (the section's hash written again) that break its rules: a patch
// made by anyone else than the tool is held to them too.
TEST_F(CheckSectionTest, MalformedAboutPartsAreRefused) {
  const Bytes good = SamplePatch(nullptr, {"Sky", "1", "Ann", "Nice"});
  const size_t about = SectionStart(good) + 32 + 3 * 16;  // after the three payload hashes
  struct Case {
    const char* name;
    size_t position;
    uint32_t value;  // a length, or with `byte` a byte of a text
    bool byte;
  } cases[] = {
      {"name runs past the part", about, 40, false},
      {"name's length at the bound of the file", about, 0xFFFFFFFF, false},
      {"bytes left after the fourth field", about + 4 + 3 + 4 + 1 + 4 + 3, 3, false},
      {"a line break in the name", about + 4, '\n', true},
      {"a control character in the author", about + 4 + 3 + 4 + 1 + 4, 0x1B, true},
      {"a stray byte in the description", about + 4 + 3 + 4 + 1 + 4 + 3 + 4, 0xFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    if (c.byte)
      bad[c.position] = static_cast<uint8_t>(c.value);
    else
      WriteU32LE(bad.data() + c.position, c.value);
    Reseal(&bad);
    EXPECT_EQ(Read(bad), CheckSectionStatus::kDamaged);
  }
  // A section length that leaves more room than four of the longest fields.
  Bytes bad = good;
  const size_t lengthAt = good.size() - kTrailerBytes - kCheckFooterBytes;
  bad.insert(bad.begin() + static_cast<long>(SectionStart(good)), kCheckAboutMaxBytes, 0);
  WriteU32LE(bad.data() + lengthAt + kCheckAboutMaxBytes,
             ReadU32LE(good.data() + lengthAt) + static_cast<uint32_t>(kCheckAboutMaxBytes));
  EXPECT_EQ(Read(bad), CheckSectionStatus::kDamaged);
}

}  // namespace
