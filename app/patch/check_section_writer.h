// Writing the check section and its footer (layout in check_section.h), the bytes that go
// between the record table and the trailer, and a whole patch block with its section.
#ifndef LINKPATCH_APP_CHECK_SECTION_WRITER_H_
#define LINKPATCH_APP_CHECK_SECTION_WRITER_H_

#include <cstdint>
#include <vector>

#include "app/patch/check_section.h"
#include "app/patch/patch_block_writer.h"

// The section and its footer for a patch of `layoutType` whose record table is `table` (record
// count x 32 bytes, exactly as written to the file), the payloads' hashes in table order and,
// when given, each record's before and after hashes (one per record). The about part is written
// only when `about` is not empty; its fields must have passed AboutFieldProblem.
std::vector<uint8_t> BuildCheckSection(LayoutType layoutType, const std::vector<uint8_t>& table,
                                       const std::vector<ContentHash>& payloads,
                                       const std::vector<RecordStates>* states,
                                       const PatchAbout& about = {});

// PatchTableAndTrailer's bytes with the section inserted before the trailer: the end of a block
// whose payloads, with hashes `payloads`, are written elsewhere (streamed, for large patches).
std::vector<uint8_t> CheckedTableAndTrailer(LayoutType layoutType, uint64_t tableOffset,
                                            const std::vector<PatchRecord>& table,
                                            const std::vector<ContentHash>& payloads,
                                            const std::vector<RecordStates>* states,
                                            const PatchAbout& about = {});

// BuildPatchBlock's block with the section inserted before the trailer: the table's and the
// payloads' hashes and, when `states` is given (one per record), the before and after hashes.
std::vector<uint8_t> BuildCheckedPatchBlock(uint64_t stubLength, LayoutType layoutType,
                                            const std::vector<PayloadRecord>& records,
                                            const std::vector<RecordStates>* states = nullptr,
                                            const PatchAbout& about = {});

#endif  // LINKPATCH_APP_CHECK_SECTION_WRITER_H_
