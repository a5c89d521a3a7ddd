/*
 * Builds small indexes from lists of offsets and checks the section starts found in them and the
 * section of each record.
 */
#include "archive/index_sections.h"

#include <gtest/gtest.h>

namespace {

// The section of each record, -1 for one before the first section: a record with offset 0
// starts the next.
TEST(IndexSectionsTest, EveryZeroOffsetStartsTheNextSection) {
  struct Case {
    const char* name;
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> starts;
    std::vector<int64_t> sections;
  } cases[] = {
      {"no records", {}, {}, {}},
      {"one section", {0, 16, 32}, {0}, {0, 0, 0}},
      {"records before the first start", {16, 32, 0, 16}, {2}, {-1, -1, 0, 0}},
      {"two starts in a row", {0, 0, 16}, {0, 1}, {0, 1, 1}},
      {"five sections", {0, 0, 0, 0, 0}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> index(c.offsets.size() * kIndexEntryBytes);
    // Only the offset decides where a section starts, so the other fields are the same in all
    // records.
    for (size_t i = 0; i < c.offsets.size(); ++i)
      SerializeIndexEntry({c.offsets[i], 16, 16, 0}, index.data() + i * kIndexEntryBytes);
    std::vector<uint32_t> starts =
        FindSectionStarts(index.data(), static_cast<uint32_t>(c.offsets.size()));
    EXPECT_EQ(starts, c.starts);
    std::vector<int64_t> sections;
    // Uses the starts just found, so both functions are checked together: offsets {0, 0, 16} give
    // starts {0, 1}, which puts record 0 in section 0 and records 1 and 2 in section 1.
    for (size_t i = 0; i < c.offsets.size(); ++i) sections.push_back(SectionOfRecord(starts, i));
    EXPECT_EQ(sections, c.sections);
  }
}

}  // namespace
