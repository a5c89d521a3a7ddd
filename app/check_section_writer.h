// Writing the check section and its footer (layout in check_section.h), the bytes that go
// between the record table and the trailer, and a whole patch block with its section.
#ifndef LINKPATCH_APP_CHECK_SECTION_WRITER_H_
#define LINKPATCH_APP_CHECK_SECTION_WRITER_H_

#include <cstdint>
#include <vector>

#include "app/check_section.h"
#include "app/patch_block_writer.h"

// The section and its footer for a patch of `layoutType` whose record table is `table` (record
// count x 32 bytes, exactly as written to the file), the payloads' hashes in table order and,
// when given, each record's before and after hashes (one per record).
std::vector<uint8_t> BuildCheckSection(LayoutType layoutType, const std::vector<uint8_t>& table,
                                       const std::vector<ContentHash>& payloads,
                                       const std::vector<RecordStates>* states);

// BuildPatchBlock's block with the section inserted before the trailer: the table's and the
// payloads' hashes and, when `states` is given (one per record), the before and after hashes.
std::vector<uint8_t> BuildCheckedPatchBlock(uint64_t stubLength, LayoutType layoutType,
                                            const std::vector<PayloadRecord>& records,
                                            const std::vector<RecordStates>* states = nullptr);

#endif  // LINKPATCH_APP_CHECK_SECTION_WRITER_H_
