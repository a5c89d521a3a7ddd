/*
 * Opens a patch, has LoadPatch check it and turns each way that can fail into a message naming the
 * file. LoadPatchFile has to succeed first, since the identity, the label and the block's start
 * are worked out from the trailer, records and section it fills. The file stays open inside the
 * PatchFile because the identity may still have to be read from it.
 */
#include "tools/patch/patch_file.h"

#include <algorithm>

#include "app/patch/patch_identity.h"
#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tools/cli/tool_output.h"

Result LoadPatchFile(FileSystem& files, const std::string& path, PatchUse use, PatchFile* patch) {
  patch->path = path;
  CFile& file = patch->loaded.opened;
  CFileException error;
  if (!file.Open(files, Utf8ToWide(path).c_str(), CFile::kModeRead | CFile::kShareDenyNone, &error))
    return Result::Trouble(path, OpenFailure(error, "cannot open: "));
  // Staging also provides the payload hashes that IdentityOf and JudgePatch use.
  PatchPayloads payloads = use == PatchUse::kRun ? PatchPayloads::kStage : PatchPayloads::kVerify;
  switch (LoadPatch(file, payloads, &patch->loaded)) {
    case PatchLoadStatus::kLoaded:
      return Result();
    case PatchLoadStatus::kNoSignature:
      return Result::Trouble(path, "no patch block (no \"PATCHDAT\" signature at its end)");
    case PatchLoadStatus::kBadVersion:
      return Result::Trouble(path, "patch data version " +
                                       std::to_string(patch->trailer().version) +
                                       " is not supported (only 1)");
    case PatchLoadStatus::kInvalidBlock:
      return Result::Trouble(
          path,
          "invalid patch data: the record table or a payload lies outside the file, "
          "or a record names an archive above 3");
    case PatchLoadStatus::kNewerSection:
      return Result::Trouble(path, "its check section is of a newer version than this tool reads");
    // Leaves the switch for the message below, which a status without a case would reach too.
    case PatchLoadStatus::kDamaged:
      break;
  }
  return Result::Trouble(
      path,
      "invalid patch data: the file is damaged (its check section, record table or a "
      "payload differs from the hashes it was made with, or the section is "
      "malformed)");
}

ContentHash IdentityOf(PatchFile& patch) {
  const LoadedPatch& loaded = patch.loaded;
  // One hash a record means the payloads were staged. An empty table with no hashes matches too, 0
  // == 0.
  if (loaded.payloads.Hashes().size() == loaded.records.size())
    return PatchIdentity(loaded.trailer.layoutType, loaded.records, loaded.payloads.Hashes());
  ContentHash identity{};
  // A block LoadPatch accepted is one the identity's reader takes as well.
  ReadPatchIdentity(*loaded.exe, &identity);
  return identity;
}

std::string PatchLabel(const PatchFile& patch) {
  std::string title = PatchTitle(patch.section().about);
  return title.empty() ? patch.path : title + " (" + patch.path + ")";
}

uint64_t PatchBlockStart(const PatchTrailer& trailer, const std::vector<PatchRecord>& records) {
  uint64_t start = trailer.tableOffset;
  for (const PatchRecord& record : records) {
    // A record without a payload has no bytes in the block, so its offset must not count: with the
    // table at 5000 and payloads at 4096 and 4600 the block starts at 4096, even if an empty
    // record holds offset 0.
    if (record.payloadLength != 0) start = std::min<uint64_t>(start, record.payloadOffset);
  }
  return start;
}
