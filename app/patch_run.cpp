#include "app/patch_run.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "app/patch_data.h"
#include "app/record_target.h"
#include "archive/archive_file.h"
#include "platform/app.h"
#include "platform/console.h"

namespace {

// Payloads travel in pieces of this size, so memory does not grow with a payload.
constexpr uint32_t kCopyPiece = 1u << 20;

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

// One run: its setup and the state its steps share.
class Run {
 public:
  explicit Run(const RunSetup& setup) : setup_(setup), console_(setup.console) {}

  int From(const wchar_t* patchPath);

 private:
  bool LoadPatch(const wchar_t* patchPath);
  bool OpenArchives();
  void ApplyRecords();

  const RunSetup& setup_;
  Console& console_;
  CFile exe_;
  PatchTrailer trailer_;
  std::vector<PatchRecord> records_;
  CZEPHFile_BIN_TQ4 archives_[kArchiveCount];
  // True while a "Processing patch" line waits for its outcome.
  bool lineOpen_ = false;
};

bool Run::LoadPatch(const wchar_t* patchPath) {
  if (!exe_.Open(setup_.fileSystem, patchPath, CFile::kModeRead | CFile::kShareDenyNone)) {
    console_.Print(L"Can't open patch data\n");
    return false;
  }
  switch (ReadPatchBlock(exe_, &trailer_, &records_)) {
    case PatchBlockStatus::kOk:
      return true;
    case PatchBlockStatus::kNoSignature:
      console_.Print(L"Can't find patch data\n");
      return false;
    case PatchBlockStatus::kBadVersion:
      console_.Print(L"Unsupport patch data version\n");
      return false;
    case PatchBlockStatus::kInvalidBlock:
      break;
  }
  console_.Print(L"Invalid patch data: the patch file is damaged, download it again\n");
  return false;
}

bool Run::OpenArchives() {
  EntryCounts expected = ExpectedEntryCounts(trailer_.layoutType);
  for (uint32_t i = 0; i < kArchiveCount; ++i) {
    std::wstring name = ArchiveFileName(i);
    std::wstring path = setup_.folder.empty() ? name : setup_.folder + L"/" + name;
    if (!archives_[i].Open(setup_.fileSystem, path.c_str(),
                           CFile::kModeReadWrite | CFile::kShareExclusive)) {
      console_.Print(L"Can't open %ls\n", name.c_str());
      return false;
    }
    if (archives_[i].GetEntryCount() != expected[i]) {
      console_.Print(L"Invalid %ls\n", name.c_str());
      return false;
    }
  }
  if (setup_.observer) setup_.observer->ArchivesAccepted();
  return true;
}

// Applies the records in table order, one "Processing patch" line each. The archives written to
// are flushed at the end: a write the disk failed to keep is reported there, not hidden behind
// "Success!".
void Run::ApplyRecords() {
  bool written[kArchiveCount] = {};
  std::vector<uint8_t> buffer;
  for (const PatchRecord& record : records_) {
    if (record.payloadLength == 0) continue;
    uint32_t n = ConvertEntryNumber(trailer_.layoutType, record.archive, record.entry);
    console_.Print(L"Processing patch %ls-%d: ", kArchiveBaseNames[record.archive],
                   static_cast<int32_t>(n));
    lineOpen_ = true;
    CZEPHFile_BIN_TQ4& archive = archives_[record.archive];
    RecordTarget target = ResolveRecordTarget(archive, record, n);
    if (setup_.observer) setup_.observer->RecordDecided(record, n, target, archive);
    if (target.outcome == RecordOutcome::kWrite) {
      CopyPayload(exe_, record.payloadOffset, archive, target.offset, target.size, &buffer);
      written[record.archive] = true;
    }
    console_.Print(L"%ls", RecordOutcomeMessage(target.outcome));
    lineOpen_ = false;
  }
  for (uint32_t i = 0; i < kArchiveCount; ++i) {
    if (written[i]) archives_[i].Flush();
  }
}

int Run::From(const wchar_t* patchPath) {
  try {
    if (!LoadPatch(patchPath) || !OpenArchives()) return kRunCompleted;
    ApplyRecords();
    console_.Print(L"Success!\n");
    return kRunCompleted;
  } catch (const CFileException& error) {
    console_.Print(lineOpen_ ? L"\t%ls\n" : L"%ls\n", error.Describe().c_str());
  } catch (const std::bad_alloc&) {
    console_.Print(lineOpen_ ? L"\tOut of memory\n" : L"Out of memory\n");
  }
  return kRunFailed;
}

}  // namespace

void RunObserver::RecordDecided(const PatchRecord&, uint32_t, const RecordTarget&,
                                CZEPHFile_BIN_TQ4&) {}

int ApplyPatches(FileSystem& fileSystem, Console& console) {
  std::wstring self = GetAppModulePath();
  return ApplyPatchesFrom(RunSetup(fileSystem, console), self.c_str());
}

int ApplyPatchesFrom(const RunSetup& setup, const wchar_t* patchPath) {
  // The archives are closed when the run ends, before its caller goes on.
  Run run(setup);
  return run.From(patchPath);
}
