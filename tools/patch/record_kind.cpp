/*
 * Names a record's kind for display, adding the decimal offset for bytes, as in "bytes@16".
 */
#include "tools/patch/record_kind.h"

#include "app/patch/patch_data.h"

std::string RecordKindText(uint32_t kind, uint32_t contentOffset) {
  if (kind == kKindBytes) return "bytes@" + std::to_string(contentOffset);
  return RecordKindName(kind);
}
