// Why the patcher refuses a record, told to a patch's author: the patcher's line says what, this
// says why, in one sentence about the entry.
#ifndef LINKPATCH_TOOLS_PATCH_REFUSAL_REASON_H_
#define LINKPATCH_TOOLS_PATCH_REFUSAL_REASON_H_

#include <string>

#include "app/patch/patch_data.h"
#include "app/run/record_target.h"

// Why a record's first entry of an archive, compressed, can never be written by a motion record.
extern const char kSectionStartReason[];

// The reason for `record`'s refusal `target` (target.outcome is not kWrite).
std::string RefusalReason(const RecordTarget& target, const PatchRecord& record);

#endif  // LINKPATCH_TOOLS_PATCH_REFUSAL_REASON_H_
