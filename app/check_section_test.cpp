/*
 * Checks that a patch's check section has a fixed byte layout, reads back as written and is
 * refused once altered. The helpers build a small patch in memory as filler, records, section,
 * footer and trailer, and the tests then overwrite chosen bytes of it. The fixture writes each
 * variant to a temporary folder and reads it back in two steps, the patch block first and then the
 * section, which needs the trailer and records from the first step. Positions are counted back
 * from the end of the file, so they hold with or without the before and after hashes.
 */
#include "app/check_section.h"

#include <gtest/gtest.h>

#include "app/check_section_writer.h"
#include "platform/endian.h"
#include "platform/file.h"
#include "platform/utf8.h"
#include "tests/fixtures.h"

namespace {

// Length of the filler ahead of the block, which therefore starts at file offset 64.
constexpr uint32_t kStubBytes = 64;

std::vector<FixtureRecord> SampleRecords() {
  return {{0, 1, kKindWholeEntry, PatternBytes(1, 10)},
          {3, 2, kKindMotion, PatternBytes(2, 20)},
          {7, 3, kKindWholeEntry, {}}};  // length 0: hashed as no bytes
}

// Each hash gets its own fill byte, 0 to 2 for before and 0x80 to 0x82 for after, so a swapped
// pair or a wrong record shows up in a comparison.
std::vector<RecordStates> SampleStates() {
  std::vector<RecordStates> states(3);
  for (uint8_t i = 0; i < 3; ++i) {
    states[i].before.fill(i);
    states[i].after.fill(static_cast<uint8_t>(0x80 + i));
  }
  return states;
}

// A null `states` gives a section without before and after hashes.
Bytes SamplePatch(const std::vector<RecordStates>* states) {
  Bytes file(kStubBytes, 0xCC);
  // The size is taken while the file holds only the filler, so the block is told 64 as its stub
  // length.
  Bytes block = BuildCheckedPatchBlock(file.size(), 4, SampleRecords(), states);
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
  // The footer's length field must still be right here, since the start is worked out from it. The
  // hash covers neither itself nor the footer.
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
    // A block that fails its own checks counts as damaged too, so kDamaged does not tell which of
    // the two readers refused the file.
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
  // 32 bytes of header, then per record 16 for the payload hash and 32 for before and after, then
  // 16 for the section's own hash: 144 bytes ahead of the footer.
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
  // The payload hashes end at 64, record 0's pair takes 32 bytes and record 1's before another 16,
  // which puts this byte at 112.
  EXPECT_EQ(section[64 + 32 + 16], 0xB1);  // record 1's after
  ContentHash own = HashBytes(section.data(), 32 + 2 * 48);
  EXPECT_EQ(Bytes(section.begin() + 128, section.begin() + 144), Bytes(own.begin(), own.end()));
  // The length counts the section with its own hash but without the footer: 128 + 16.
  EXPECT_EQ(ReadU32LE(section.data() + 144), 144u);
  EXPECT_EQ(std::string(section.end() - 8, section.end()), "PATCHCHK");
  // The hash itself: XXH3-128 of "abc" in its canonical form.
  EXPECT_EQ(HashHex(HashBytes("abc", 3)), "06b05ab6733a618578af5f94892f3950");
  // Hashing in pieces must give the same result as hashing in one call.
  CContentHasher pieces;
  pieces.Update("a", 1);
  pieces.Update("bc", 2);
  EXPECT_EQ(pieces.Finish(), HashBytes("abc", 3));
}

TEST_F(CheckSectionTest, ReadsWhatWasWrittenWithAndWithoutStates) {
  std::vector<RecordStates> states = SampleStates();
  // The cast gives both list elements one type; a bare nullptr beside &states would not let the
  // list's type be deduced.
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
  // A block built without a section must read as absent, not as damaged.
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
  // With three records and states the section is 32 + 3 * 48 + 16 = 192 bytes. A length of 40
  // cannot hold even the header and own hash, 48 together. A record count of 2 would call for 144,
  // and a cleared states flag for 96. Flag value 3 keeps the known bit 1 and adds an unknown bit
  // 2. The last case shows that a bad hash outranks an unknown version.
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
      {"an unknown flag", start + 8, 3, true, CheckSectionStatus::kUnsupported},
      {"a newer version, damaged", start, 2, false, CheckSectionStatus::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    WriteU32LE(bad.data() + c.position, c.value);
    // Resealing comes after the change, so the new hash covers it. The length cases leave it out,
    // because a wrong length would send Reseal to the wrong start.
    if (c.reseal) Reseal(&bad);
    EXPECT_EQ(Read(bad), c.expected);
  }
}

// One byte changed anywhere from the first payload to the trailer's signature: the block is
// refused, by its section or by the trailer's checks. A changed footer signature alone makes it
// a patch without a section, which nothing can tell apart.
TEST_F(CheckSectionTest, EveryCorruptedByteIsRefused) {
  std::vector<RecordStates> states = SampleStates();
  const Bytes good = SamplePatch(&states);
  // The signature is the last 8 bytes of the footer, directly before the trailer.
  const size_t signature = good.size() - kTrailerBytes - 8;
  for (size_t position = kStubBytes; position < good.size() - 8; ++position) {
    if (position >= signature && position < signature + 8) continue;
    Bytes bad = good;
    // Flipping a bit changes the byte whatever it held, which storing a fixed value would not
    // guarantee.
    bad[position] ^= 0x01;
    EXPECT_NE(Read(bad), CheckSectionStatus::kVerified) << position;
  }
}

}  // namespace
