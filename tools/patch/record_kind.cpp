#include "tools/patch/record_kind.h"

#include "app/patch/patch_data.h"

std::string RecordKindName(uint32_t kind) {
  if (kind == kKindWholeEntry) return "entry";
  if (kind == kKindMotion) return "motion";
  if (kind == kKindNewContent) return "content";
  if (kind == kKindBytes) return "bytes";
  if (kind == kKindDelta) return "delta";
  return "kind " + std::to_string(kind);
}

std::string RecordKindText(uint32_t kind, uint32_t contentOffset) {
  if (kind == kKindBytes) return "bytes@" + std::to_string(contentOffset);
  return RecordKindName(kind);
}
