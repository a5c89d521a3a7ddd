#include "app/patch_run.h"

#include <algorithm>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "app/check_section.h"
#include "app/patch_data.h"
#include "app/record_target.h"
#include "archive/archive_file.h"
#include "platform/app.h"
#include "platform/console.h"
#include "platform/held_file.h"
#include "platform/overlay_file_system.h"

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

const wchar_t kAlreadyApplied[] = L"Already applied\n";
const wchar_t kChanged[] = L"Changed since the patch was made\n";
const wchar_t kNothingChanged[] =
    L"Nothing was changed: these files are not the ones this patch was made for.\n";

// A record that keeps the plan from going ahead: where, and the text that ends its line.
struct Blocker {
  uint32_t archive;
  uint32_t n;
  const wchar_t* reason;
};

// The patch as the run reads it: the open executable, its table and its check section.
struct LoadedPatch {
  CFile exe;
  PatchTrailer trailer;
  std::vector<PatchRecord> records;
  CheckSection section;
};

std::vector<bool> EntriesReadLater(const PatchTrailer& trailer,
                                   const std::vector<PatchRecord>& records);

// One run: its setup and the state its steps share. The plan is a second Run over an overlay of
// the first one's file system, on the same loaded patch.
class Run {
 public:
  Run(const RunSetup& setup, LoadedPatch& patch)
      : setup_(setup), console_(setup.console), patch_(patch) {}

  int From(const wchar_t* patchPath);

 private:
  bool LoadPatch(const wchar_t* patchPath);
  bool VerifyPatch();
  bool Plan();
  bool OpenArchives();
  void ApplyRecords();
  // The plan's look at a record the run would write; true when the payload is to be written.
  bool PlanWrite(size_t index, const PatchRecord& record, uint32_t n, const RecordTarget& target,
                 CZEPHFile_BIN_TQ4& archive);

  const RunSetup& setup_;
  Console& console_;
  LoadedPatch& patch_;
  CZEPHFile_BIN_TQ4 archives_[kArchiveCount];
  // True while a "Processing patch" line waits for its outcome.
  bool lineOpen_ = false;
  // The plan's results: set on the plan's own Run, then handed to the run that writes.
  bool planning_ = false;
  std::vector<bool> alreadyApplied_;
  std::vector<bool> readLater_;
  std::vector<Blocker> blockers_;
};

bool Run::LoadPatch(const wchar_t* patchPath) {
  if (!patch_.exe.Open(setup_.fileSystem, patchPath, CFile::kModeRead | CFile::kShareDenyNone)) {
    console_.Print(L"Can't open patch data\n");
    return false;
  }
  switch (ReadPatchBlock(patch_.exe, &patch_.trailer, &patch_.records)) {
    case PatchBlockStatus::kOk:
      return VerifyPatch();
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

// The check section, when the patch has one: every byte of it, the table and the payloads checked
// before any archive is opened.
bool Run::VerifyPatch() {
  switch (ReadCheckSection(patch_.exe, patch_.trailer, patch_.records, &patch_.section)) {
    case CheckSectionStatus::kAbsent:
    case CheckSectionStatus::kVerified:
      return true;
    case CheckSectionStatus::kUnsupported:
      console_.Print(L"Unsupport patch data version\n");
      return false;
    case CheckSectionStatus::kDamaged:
      break;
  }
  console_.Print(L"Invalid patch data: the patch file is damaged, download it again\n");
  return false;
}

// The whole run over an overlay, printing nothing and writing nothing. True when the run may go
// ahead (also when the archives do not open: the run itself then says so); else the blocking
// records are printed.
bool Run::Plan() {
  // The plan's writes, its expansions above all, go to a scratch file where one can be had, so
  // that its memory does not grow with the entries it expands; else they stay in memory.
  OverlayFileSystem overlay(setup_.fileSystem, OpenScratchFile(nullptr));
  CapturedConsole quiet;
  RunSetup setup(overlay, quiet);
  setup.folder = setup_.folder;
  setup.observer = setup_.observer;
  Run plan(setup, patch_);
  plan.planning_ = true;
  if (!plan.OpenArchives()) return true;
  plan.ApplyRecords();
  alreadyApplied_ = std::move(plan.alreadyApplied_);
  if (plan.blockers_.empty()) return true;
  for (const Blocker& blocker : plan.blockers_)
    console_.Print(L"Processing patch %ls-%d: %ls", kArchiveBaseNames[blocker.archive],
                   static_cast<int32_t>(blocker.n), blocker.reason);
  console_.Print(L"%ls", kNothingChanged);
  return false;
}

bool Run::PlanWrite(size_t index, const PatchRecord& record, uint32_t n, const RecordTarget& target,
                    CZEPHFile_BIN_TQ4& archive) {
  PlannedState state = PlannedState::kRefused;
  if (target.outcome == RecordOutcome::kWrite) {
    const RecordStates& states = patch_.section.states[index];
    ContentHash current;
    if (!HashFileRange(archive, target.offset, target.size, &current))
      throw CFileException(archive.GetFileName(), CFileException::kRead, L"file ends early");
    state = current == states.after    ? PlannedState::kAlreadyApplied
            : current == states.before ? PlannedState::kToWrite
                                       : PlannedState::kChanged;
  }
  if (setup_.observer) setup_.observer->RecordPlanned(record, n, target, state);
  if (state == PlannedState::kAlreadyApplied) alreadyApplied_[index] = true;
  if (state == PlannedState::kRefused)
    blockers_.push_back({record.archive, n, RecordOutcomeMessage(target.outcome)});
  if (state == PlannedState::kChanged) blockers_.push_back({record.archive, n, kChanged});
  // The overlay keeps every write: only one that a later record reads is made.
  return state == PlannedState::kToWrite && readLater_[index];
}

// For each record, whether a later record with a payload targets the same entry.
std::vector<bool> EntriesReadLater(const PatchTrailer& trailer,
                                   const std::vector<PatchRecord>& records) {
  std::vector<bool> readLater(records.size(), false);
  std::set<std::pair<uint32_t, uint32_t>> later;
  for (size_t i = records.size(); i-- > 0;) {
    const PatchRecord& record = records[i];
    if (record.payloadLength == 0) continue;
    std::pair<uint32_t, uint32_t> entry = {
        record.archive, ConvertEntryNumber(trailer.layoutType, record.archive, record.entry)};
    readLater[i] = !later.insert(entry).second;
  }
  return readLater;
}

bool Run::OpenArchives() {
  EntryCounts expected = ExpectedEntryCounts(patch_.trailer.layoutType);
  for (uint32_t i = 0; i < kArchiveCount; ++i) {
    std::wstring name = ArchiveFileName(i);
    std::wstring path = setup_.folder.empty() ? name : setup_.folder + L"/" + name;
    // Another program reading the archive or the index for a moment is waited out.
    auto open = [&](CFileException* error) {
      return archives_[i].Open(setup_.fileSystem, path.c_str(),
                               CFile::kModeReadWrite | CFile::kShareExclusive, error);
    };
    if (!OpenWaitingWhileHeld(open)) {
      console_.Print(L"Can't open %ls\n", name.c_str());
      return false;
    }
    if (archives_[i].GetEntryCount() != expected[i]) {
      console_.Print(L"Invalid %ls\n", name.c_str());
      return false;
    }
  }
  if (setup_.observer && !planning_) setup_.observer->ArchivesAccepted();
  return true;
}

// Applies the records in table order, one "Processing patch" line each; a record the plan found
// already applied is neither decided nor written. The archives written to are flushed at the end:
// a write the disk failed to keep is reported there, not hidden behind "Success!".
void Run::ApplyRecords() {
  bool written[kArchiveCount] = {};
  std::vector<uint8_t> buffer;
  const std::vector<PatchRecord>& records = patch_.records;
  if (planning_) {
    alreadyApplied_.assign(records.size(), false);
    readLater_ = EntriesReadLater(patch_.trailer, records);
  }
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchRecord& record = records[i];
    if (record.payloadLength == 0) continue;
    uint32_t n = ConvertEntryNumber(patch_.trailer.layoutType, record.archive, record.entry);
    console_.Print(L"Processing patch %ls-%d: ", kArchiveBaseNames[record.archive],
                   static_cast<int32_t>(n));
    if (!planning_ && !alreadyApplied_.empty() && alreadyApplied_[i]) {
      console_.Print(L"%ls", kAlreadyApplied);
      continue;
    }
    lineOpen_ = true;
    CZEPHFile_BIN_TQ4& archive = archives_[record.archive];
    RecordTarget target = ResolveRecordTarget(archive, record, n);
    bool write = target.outcome == RecordOutcome::kWrite;
    if (planning_) write = PlanWrite(i, record, n, target, archive);
    if (setup_.observer && !planning_) setup_.observer->RecordDecided(record, n, target, archive);
    if (write) {
      CopyPayload(patch_.exe, record.payloadOffset, archive, target.offset, target.size, &buffer);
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
    if (!LoadPatch(patchPath)) return kRunRefused;
    if (patch_.section.hasStates && !Plan()) return kRunRefused;
    if (!OpenArchives()) return kRunRefused;
    ApplyRecords();
    console_.Print(L"Success!\n");
    return kRunSucceeded;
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

void RunObserver::RecordPlanned(const PatchRecord&, uint32_t, const RecordTarget&, PlannedState) {}

int ApplyPatches(FileSystem& fileSystem, Console& console) {
  std::wstring self = GetAppModulePath();
  return ApplyPatchesFrom(RunSetup(fileSystem, console), self.c_str());
}

int ApplyPatchesFrom(const RunSetup& setup, const wchar_t* patchPath) {
  // The archives are closed when the run ends, before its caller goes on.
  LoadedPatch patch;
  Run run(setup, patch);
  return run.From(patchPath);
}
