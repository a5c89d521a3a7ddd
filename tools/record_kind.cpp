/*
 * Turns a record's kind number into a printed name, or "kind N" for other values.
 */
#include "tools/record_kind.h"

#include "app/patch_data.h"

std::string RecordKindName(uint32_t kind) {
  if (kind == kKindWholeEntry) return "entry";
  if (kind == kKindMotion) return "motion";
  return "kind " + std::to_string(kind);
}
