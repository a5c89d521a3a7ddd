// The path of a motion record (kind 1): make sure the entry is uncompressed, expanding it when
// needed, then find its motion block. A compressed entry is expanded only when it does not start
// its section and its decoded start holds a motion header whose block fits inside it.
#ifndef LINKPATCH_APP_MOTION_RECORD_H_
#define LINKPATCH_APP_MOTION_RECORD_H_

#include <cstdint>

#include "app/run/record_target.h"

// Fills `target` with the block's offset and size, or with the refusal's outcome.
void ResolveMotionTarget(CZEPHFile_BIN_TQ4& archive, uint32_t n, RecordTarget* target);

#endif  // LINKPATCH_APP_MOTION_RECORD_H_
