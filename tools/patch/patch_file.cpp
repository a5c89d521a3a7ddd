#include "tools/patch/patch_file.h"

#include <algorithm>

#include "platform/utf8.h"
#include "tools/cli/tool_output.h"

namespace {

bool VerifyPatchFile(const std::string& path, CFile* patch, const PatchTrailer& trailer,
                     const std::vector<PatchRecord>& records, CheckSection* section) {
  switch (ReadCheckSection(*patch, trailer, records, section)) {
    case CheckSectionStatus::kAbsent:
    case CheckSectionStatus::kVerified:
      return true;
    case CheckSectionStatus::kUnsupported:
      Refuse(path, "its check section is of a newer version than this tool reads");
      return false;
    case CheckSectionStatus::kDamaged:
      break;
  }
  Refuse(path,
         "invalid patch data: the file is damaged (its check section, record table or a payload "
         "differs from the hashes it was made with, or the section is malformed)");
  return false;
}

}  // namespace

bool LoadPatchFile(const std::string& path, CFile* patch, PatchTrailer* trailer,
                   std::vector<PatchRecord>* records, CheckSection* section) {
  CheckSection ignored;
  if (!section) section = &ignored;
  CFileException error;
  if (!patch->Open(Utf8ToWide(path).c_str(), CFile::kModeRead | CFile::kShareDenyNone, &error)) {
    Refuse(path, OpenFailure(error, "cannot open: "));
    return false;
  }
  switch (ReadPatchBlock(*patch, trailer, records)) {
    case PatchBlockStatus::kOk:
      return VerifyPatchFile(path, patch, *trailer, *records, section);
    case PatchBlockStatus::kNoSignature:
      Refuse(path, "no patch block (no \"PATCHDAT\" signature at its end)");
      return false;
    case PatchBlockStatus::kBadVersion:
      Refuse(path, "patch data version " + std::to_string(trailer->version) +
                       " is not supported (only 1)");
      return false;
    case PatchBlockStatus::kInvalidBlock:
      break;
  }
  Refuse(path,
         "invalid patch data: the record table or a payload lies outside the file, or a "
         "record names an archive above 3");
  return false;
}

std::string PatchLabel(const std::string& path, const CheckSection& section) {
  std::string title = PatchTitle(section.about);
  return title.empty() ? path : title + " (" + path + ")";
}

uint64_t PatchBlockStart(const PatchTrailer& trailer, const std::vector<PatchRecord>& records) {
  uint64_t start = trailer.tableOffset;
  for (const PatchRecord& record : records) {
    if (record.payloadLength != 0) start = std::min<uint64_t>(start, record.payloadOffset);
  }
  return start;
}
