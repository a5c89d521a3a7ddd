#include "app/patch_run.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "app/check_section.h"
#include "app/patch_data.h"
#include "app/record_target.h"
#include "archive/archive_file.h"
#include "platform/app.h"
#include "platform/console.h"

namespace {

// Payloads travel in pieces of this size, so memory does not grow with a payload.
constexpr uint32_t kCopyPiece = 1u << 20;

bool OpenArchives(CZEPHFile_BIN_TQ4 (&archives)[kArchiveCount], const EntryCounts& expected) {
  for (uint32_t i = 0; i < kArchiveCount; ++i) {
    std::wstring name = std::wstring(kArchiveBaseNames[i]) + L".BIN";
    if (!archives[i].Open(name.c_str(), CFile::kModeReadWrite | CFile::kShareExclusive)) {
      ConsolePrint(L"Can't open %ls\n", name.c_str());
      return false;
    }
    if (archives[i].GetEntryCount() != expected[i]) {
      ConsolePrint(L"Invalid %ls\n", name.c_str());
      return false;
    }
  }
  return true;
}

// Copies `length` bytes from `exe` at `from` to `archive` at `to`. A short read means the
// executable changed under us: it stops the run before those bytes are written.
void CopyPayload(CFile& exe, uint32_t from, CFile& archive, uint32_t to, uint32_t length,
                 std::vector<uint8_t>* buffer) {
  exe.Seek(from, CFile::kBegin);
  archive.Seek(to, CFile::kBegin);
  // Grown only, never shrunk: a shrink and regrow would zero-fill the same bytes again.
  if (buffer->size() < std::min(length, kCopyPiece)) buffer->resize(std::min(length, kCopyPiece));
  for (uint32_t done = 0; done < length;) {
    uint32_t piece = std::min(length - done, kCopyPiece);
    if (exe.Read(buffer->data(), piece) != piece)
      throw CFileException(exe.GetFileName(), CFileException::kRead, L"patch data ends early");
    archive.Write(buffer->data(), piece);
    done += piece;
  }
}

// The check section, when the patch has one: every byte of it, the table and the payloads checked
// before any archive is opened.
bool VerifyPatch(CFile& exe, const PatchTrailer& trailer, const std::vector<PatchRecord>& records,
                 CheckSection* section) {
  switch (ReadCheckSection(exe, trailer, records, section)) {
    case CheckSectionStatus::kAbsent:
    case CheckSectionStatus::kVerified:
      return true;
    case CheckSectionStatus::kUnsupported:
      ConsolePrint(L"Unsupport patch data version\n");
      return false;
    case CheckSectionStatus::kDamaged:
      break;
  }
  ConsolePrint(L"Invalid patch data: the patch file is damaged, download it again\n");
  return false;
}

bool LoadPatch(CFile& exe, const wchar_t* patchPath, PatchTrailer* trailer,
               std::vector<PatchRecord>* records, CheckSection* section) {
  if (!exe.Open(patchPath, CFile::kModeRead | CFile::kShareDenyNone)) {
    ConsolePrint(L"Can't open patch data\n");
    return false;
  }
  switch (ReadPatchBlock(exe, trailer, records)) {
    case PatchBlockStatus::kOk:
      return VerifyPatch(exe, *trailer, *records, section);
    case PatchBlockStatus::kNoSignature:
      ConsolePrint(L"Can't find patch data\n");
      return false;
    case PatchBlockStatus::kBadVersion:
      ConsolePrint(L"Unsupport patch data version\n");
      return false;
    case PatchBlockStatus::kInvalidBlock:
      break;
  }
  ConsolePrint(L"Invalid patch data: the patch file is damaged, download it again\n");
  return false;
}

// Applies the records in table order, one "Processing patch" line each. `*lineOpen` is true while
// a line waits for its outcome. The archives written to are flushed at the end: a write the disk
// failed to keep is reported there, not hidden behind "Success!".
void ApplyRecords(CFile& exe, LayoutType layoutType, const std::vector<PatchRecord>& records,
                  CZEPHFile_BIN_TQ4 (&archives)[kArchiveCount], bool* lineOpen) {
  bool written[kArchiveCount] = {};
  std::vector<uint8_t> buffer;
  for (const PatchRecord& record : records) {
    if (record.payloadLength == 0) continue;
    uint32_t n = ConvertEntryNumber(layoutType, record.archive, record.entry);
    ConsolePrint(L"Processing patch %ls-%d: ", kArchiveBaseNames[record.archive],
                 static_cast<int32_t>(n));
    *lineOpen = true;
    CZEPHFile_BIN_TQ4& archive = archives[record.archive];
    RecordTarget target = ResolveRecordTarget(archive, record, n, ExpansionMode::kExpand);
    if (target.outcome == RecordOutcome::kWrite) {
      CopyPayload(exe, record.payloadOffset, archive, target.offset, target.size, &buffer);
      written[record.archive] = true;
    }
    ConsolePrint(L"%ls", RecordOutcomeMessage(target.outcome));
    *lineOpen = false;
  }
  for (uint32_t i = 0; i < kArchiveCount; ++i) {
    if (written[i]) archives[i].Flush();
  }
}

}  // namespace

int ApplyPatches() {
  std::wstring self = GetAppModulePath();
  return ApplyPatchesFrom(self.c_str());
}

int ApplyPatchesFrom(const wchar_t* patchPath) {
  // True while a "Processing patch" line waits for its outcome.
  bool lineOpen = false;
  try {
    CFile exe;
    PatchTrailer trailer;
    std::vector<PatchRecord> records;
    CheckSection section;
    if (!LoadPatch(exe, patchPath, &trailer, &records, &section)) return kRunRefused;

    EntryCounts expected = ExpectedEntryCounts(trailer.layoutType);
    CZEPHFile_BIN_TQ4 archives[kArchiveCount];
    if (!OpenArchives(archives, expected)) return kRunRefused;

    ApplyRecords(exe, trailer.layoutType, records, archives, &lineOpen);
    ConsolePrint(L"Success!\n");
    return kRunSucceeded;
  } catch (const CFileException& error) {
    ConsolePrint(lineOpen ? L"\t%ls\n" : L"%ls\n", error.Describe().c_str());
  } catch (const std::bad_alloc&) {
    ConsolePrint(lineOpen ? L"\tOut of memory\n" : L"Out of memory\n");
  }
  return kRunFailed;
}
