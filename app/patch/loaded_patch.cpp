/*
 * Loads a patch in stages, turning each reader's status into one load status and returning at the
 * first failure. The trailer and records read first are what the check section is read against,
 * and the payload hashes of that section are in turn what staging compares with.
 */
#include "app/patch/loaded_patch.h"

PatchLoadStatus LoadPatch(CFile& exe, PatchPayloads payloads, LoadedPatch* patch) {
  patch->exe = &exe;
  switch (ReadPatchBlock(exe, &patch->trailer, &patch->records)) {
    case PatchBlockStatus::kOk:
      break;
    case PatchBlockStatus::kNoSignature:
      return PatchLoadStatus::kNoSignature;
    case PatchBlockStatus::kBadVersion:
      return PatchLoadStatus::kBadVersion;
    case PatchBlockStatus::kInvalidBlock:
      return PatchLoadStatus::kInvalidBlock;
  }
  // Staged payloads are hashed as they are copied, so the section leaves them to the stage.
  PayloadCheck check = payloads == PatchPayloads::kStage ? PayloadCheck::kLeaveToCaller
                                                         : PayloadCheck::kHashPayloads;
  switch (ReadCheckSection(exe, patch->trailer, patch->records, &patch->section, check)) {
    case CheckSectionStatus::kAbsent:
    case CheckSectionStatus::kVerified:
      break;
    case CheckSectionStatus::kUnsupported:
      return PatchLoadStatus::kNewerSection;
    case CheckSectionStatus::kDamaged:
      return PatchLoadStatus::kDamaged;
  }
  // With kVerify the payloads were left to ReadCheckSection, so nothing is staged and
  // patch->payloads is not filled here.
  if (payloads == PatchPayloads::kVerify) return PatchLoadStatus::kLoaded;
  // A patch without a section is accepted but brings no hashes, and Stage is then given null.
  const std::vector<ContentHash>* expected =
      patch->section.present ? &patch->section.payloads : nullptr;
  if (patch->payloads.Stage(exe, patch->records, expected) != StageStatus::kStaged)
    return PatchLoadStatus::kDamaged;
  return PatchLoadStatus::kLoaded;
}
