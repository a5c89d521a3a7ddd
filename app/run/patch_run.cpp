#include "app/run/patch_run.h"

#include <algorithm>
#include <cinttypes>
#include <ctime>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/change/folder_change.h"
#include "app/change/journal.h"
#include "app/patch/check_section.h"
#include "app/patch/loaded_patch.h"
#include "app/patch/patch_identity.h"
#include "app/patch/staged_payloads.h"
#include "app/receipts/receipt.h"
#include "app/receipts/receipt_store.h"
#include "app/run/delta_record.h"
#include "app/run/record_bytes.h"
#include "archive/archive_file.h"
#include "archive/folder_archives.h"
#include "archive/folder_files.h"
#include "platform/app.h"
#include "platform/console.h"
#include "platform/overlay_file_system.h"
#include "platform/utf8.h"

namespace {

const wchar_t kAlreadyApplied[] = L"Already applied\n";
const wchar_t kChanged[] = L"Changed since the patch was made\n";
const wchar_t kNothingChanged[] =
    L"Nothing was changed: these files are not the ones this patch was made for.\n";
const wchar_t kDamaged[] = L"Invalid patch data: the patch file is damaged, download it again\n";
// Said after any failure before the first write, so that the player knows the files are whole.
const wchar_t kNothingWritten[] = L"Nothing was changed.\n";
const wchar_t kRolledBack[] = L"Nothing was changed: every file was put back as it was.\n";
const wchar_t kInterruptedUndone[] =
    L"An interrupted run was found and undone first: its files are back as they were.\n";
const wchar_t kChangedUnderRun[] =
    L"Changed by another program while the patch ran: the run stopped before this write";

// Room kept free beyond what the run appends, for the file system's own records.
constexpr uint64_t kSpaceMargin = 1u << 20;

// The bytes a write was about to replace are not those the plan saw: someone ignored the hold.
struct ChangedUnderRun {};

std::wstring MebibytesText(uint64_t bytes) {
  wchar_t text[32];
  swprintf(text, sizeof text / sizeof text[0], L"%" PRIu64 L" MiB", (bytes + (1u << 20) - 1) >> 20);
  return text;
}

// One run: its setup and the state its steps share.
class Run {
 public:
  explicit Run(const RunSetup& setup)
      : setup_(setup),
        patch_(setup.loaded ? *setup.loaded : own_),
        change_(setup.fileSystem, setup.folder),
        held_(change_.Files()),
        receipts_(change_.Files(), setup.folder) {}

  RunReport Execute(const wchar_t* patchPath);

 private:
  bool Load(const wchar_t* patchPath);
  void SayTitle();
  bool FinishInterruptedRun();
  bool Hold();
  bool Plan();
  // The plan's decision for record `i` over `archive` (the plan's view of it), its state set.
  RecordReport PlanRecord(size_t i, CZEPHFile_BIN_TQ4& archive, RecordPayload& payload,
                          ContentHash* current);
  // A hashed patch's plan that blocks: only the blocking records' lines, then the refusal.
  void SayBlockers(const std::vector<std::wstring>& blockers);
  // After the plan's records: the room the run needs, and a receipt number for it.
  bool PlanRoom(CZEPHFile_BIN_TQ4 (&planned)[kArchiveCount]);
  bool WriteJournalFirst();
  void Write();
  void Commit();
  // After a failure midway: every file put back from the journal, and the run's last line.
  int RollBackAfterFailure();
  // For a record whose bytes are neither those before nor after it: the line that names the
  // installed patch whose receipt shows it changed the entry, if one does; else nothing.
  // Sets the record's blockingReceipt to that patch's.
  std::wstring InstalledOver(RecordReport& record);
  // Whether the record's target, as it was before every install the receipts tell of, hashes to
  // `before`. Only a target that lies where the entry was (not in a copy an install appended) can
  // be told so.
  bool BeforeEveryInstall(const RecordReport& record, CZEPHFile_BIN_TQ4& archive,
                          const ContentHash& before);
  // The run's open file for each file of the journal, by name.
  std::vector<CFile*> JournalFiles();

  // Prints `text` (unless the run only plans) and keeps it, line by line, in the report.
  void Say(const std::wstring& text);
  void Refuse(const std::wstring& line) {
    Say(line);
    report_.refusal = report_.lines.back();
  }
  std::wstring PathOf(const std::wstring& name) const { return InFolder(setup_.folder, name); }
  std::wstring Prefix(const RecordReport& record) const;

  const RunSetup& setup_;
  RunReport report_;
  std::wstring pending_;  // the text of the line being printed, up to now
  LoadedPatch own_;       // the patch, when the run loads it itself
  LoadedPatch& patch_;
  FolderChange change_;  // holds the five files; writes the journal, commits or rolls back
  HeldFileSystem& held_;
  ReceiptStore receipts_;
  CZEPHFile_BIN_TQ4 archives_[kArchiveCount];
  CFile index_;  // a view of the held index, for the journal
  // The ranges the plan wrote, which are those the run will write, and their hashes.
  JournalPlan& journal_ = change_.Plan();
  // Per record of the report: the hash of the bytes the plan found it replacing (for a write),
  // and the text that ends its line.
  std::vector<ContentHash> seen_;
  std::vector<const wchar_t*> endings_;
  bool writing_ = false;             // the write step has begun: a failure may leave changes
  RecordReport* current_ = nullptr;  // the record whose line is open
};

void Run::Say(const std::wstring& text) {
  if (!setup_.planOnly) setup_.console.Print(L"%ls", text.c_str());
  for (wchar_t c : text) {
    if (c != L'\n') {
      pending_ += c;
      continue;
    }
    report_.lines.push_back(WideToUtf8(pending_));
    pending_.clear();
  }
}

// A named patch says which it is before anything else it says of the folder. The console's
// character set is not known, so the line keeps to ASCII; the report keeps the name as it is.
void Run::SayTitle() {
  std::string title = PatchTitle(report_.about);
  if (!title.empty()) Say(L"Patch: " + Utf8ToWide(AsciiOnly(title)) + L"\n");
}

std::wstring Run::Prefix(const RecordReport& record) const {
  wchar_t text[64];
  swprintf(text, sizeof text / sizeof text[0], L"Processing patch %ls-%d: ",
           kArchiveBaseNames[record.record.archive], static_cast<int32_t>(record.entry));
  return text;
}

bool Run::Load(const wchar_t* patchPath) {
  if (!setup_.loaded) {
    if (!own_.opened.Open(setup_.fileSystem, patchPath, CFile::kModeRead | CFile::kShareDenyNone)) {
      Refuse(L"Can't open patch data\n");
      return false;
    }
    switch (LoadPatch(own_.opened, PatchPayloads::kStage, &own_)) {
      case PatchLoadStatus::kLoaded:
        break;
      case PatchLoadStatus::kNoSignature:
        Refuse(L"Can't find patch data\n");
        return false;
      case PatchLoadStatus::kBadVersion:
      case PatchLoadStatus::kNewerSection:
        Refuse(L"Unsupport patch data version\n");
        return false;
      case PatchLoadStatus::kInvalidBlock:
      case PatchLoadStatus::kDamaged:
        Refuse(kDamaged);
        return false;
    }
    // Everything the run needs of the patch file is in its own store now.
    own_.opened.Close();
  }
  JournalAbout& about = journal_.about;
  about.present = true;
  about.identity =
      PatchIdentity(patch_.trailer.layoutType, patch_.records, patch_.payloads.Hashes());
  std::wstring file = patchPath ? patchPath : patch_.exe->GetFileName();
  size_t slash = file.find_last_of(L"/\\");
  about.patchFile = WideToUtf8(slash == std::wstring::npos ? file : file.substr(slash + 1));
  if (about.patchFile.size() > kJournalMaxTextBytes) about.patchFile.resize(kJournalMaxTextBytes);
  about.installedAt = static_cast<int64_t>(std::time(nullptr));
  about.name = patch_.section.about.name;
  about.version = patch_.section.about.version;
  report_.about = patch_.section.about;
  report_.identified = true;
  report_.identity = about.identity;
  SayTitle();
  return true;
}

// Each archive, and with the first the index, held read-write and unshared for the whole run,
// then checked for its entry count, in the archives' order.
bool Run::Hold() {
  EntryCounts expected = ExpectedEntryCounts(patch_.trailer.layoutType);
  const unsigned mode = CFile::kModeReadWrite | CFile::kShareExclusive;
  for (uint32_t i = 0; i < kArchiveCount; ++i) {
    std::wstring name = ArchiveFileName(i);
    ArchiveOpenFailure failure;
    if (!held_.Hold(ArchivePath(setup_.folder, i), mode, &failure.error) ||
        (i == 0 && !held_.Hold(DataFolderIndexPath(setup_.folder), mode, &failure.error)) ||
        !OpenFolderArchive(held_, setup_.folder, i, mode, &archives_[i], &failure,
                           i == 0 ? nullptr : archives_[0].SharedIndex())) {
      Refuse(L"Can't open " + name + L"\n");
      if (setup_.errors) setup_.errors->Print(L"%ls\n", failure.error.Describe().c_str());
      return false;
    }
    if (archives_[i].GetEntryCount() != expected[i]) {
      Refuse(L"Invalid " + name + L"\n");
      return false;
    }
  }
  CFileException error;
  if (!index_.Open(held_, DataFolderIndexPath(setup_.folder).c_str(), mode, &error)) throw error;
  report_.archivesAccepted = true;
  return true;
}

// A journal left by a run that was stopped (a crash, a power loss) is rolled back before anything
// reads the folder, through the run's own hold: no other run can be under way then, so the
// journal is truly left over, never one that another run is writing. The archives are opened
// again on what it put back. A run that only plans changes nothing, so it refuses instead.
bool Run::FinishInterruptedRun() {
  if (!change_.JournalLeft()) return true;
  if (setup_.planOnly) {
    Refuse(
        L"An interrupted run left its journal here: run the patch to put its files back "
        L"first. Nothing was changed.\n");
    return false;
  }
  std::vector<CFile*> held;
  for (CZEPHFile_BIN_TQ4& archive : archives_) held.push_back(&archive);
  held.push_back(&index_);
  std::wstring why;
  switch (change_.FinishInterrupted(held, &why)) {
    case InterruptedRun::kNone:
      return true;
    case InterruptedRun::kUndone:
      Say(kInterruptedUndone);
      for (uint32_t i = 0; i < kArchiveCount; ++i) {
        ArchiveOpenFailure failure;
        archives_[i].Close();
        if (!OpenFolderArchive(held_, setup_.folder, i,
                               CFile::kModeReadWrite | CFile::kShareExclusive, &archives_[i],
                               &failure, i == 0 ? nullptr : archives_[0].SharedIndex()))
          throw failure.error;
      }
      return true;
    case InterruptedRun::kLeft:
      break;
  }
  Refuse(L"An interrupted run left files to put back, and they could not be (" + why +
         L"). Nothing was changed.\n");
  return false;
}

bool Run::BeforeEveryInstall(const RecordReport& record, CZEPHFile_BIN_TQ4& archive,
                             const ContentHash& before) {
  bool inPlace = record.record.kind == kKindWholeEntry || record.record.kind == kKindMotion ||
                 record.record.kind == kKindBytes;
  if (!inPlace || record.target.expands) return false;
  return receipts_.WasBeforeInstalls(ArchiveFileName(record.record.archive), record.target.offset,
                                     record.target.size, archive, before);
}

std::wstring Run::InstalledOver(RecordReport& record) {
  uint64_t from = record.target.entryOffset, to = from + record.target.entryStoredSize;
  size_t r = receipts_.ChangedBy(ArchiveFileName(record.record.archive), from, to);
  if (r == SIZE_MAX) return L"";
  const Receipt& receipt = receipts_.ShelfIfReadable().receipts[r];
  record.blockingReceipt = receipt.number;
  wchar_t entry[64];
  swprintf(entry, sizeof entry / sizeof entry[0], L"\t%ls entry %d holds the change of ",
           kArchiveBaseNames[record.record.archive], static_cast<int32_t>(record.entry));
  return entry + Utf8ToWide(receipt.Title()) + L", installed " +
         Utf8ToWide(InstalledAtText(receipt.about.installedAt)) +
         (record.overInstalled
              ? L": run this patch with --over to install it on top, or remove that one "
                L"first (linkpatch-tool uninstall)\n"
              : L": remove it first (linkpatch-tool uninstall), then run this patch again\n");
}

std::vector<CFile*> Run::JournalFiles() {
  std::vector<CFile*> files;
  for (const JournalFile& file : journal_.files) {
    CFile* open = &index_;
    for (uint32_t a = 0; a < kArchiveCount; ++a) {
      if (file.name == ArchiveFileName(a)) open = &archives_[a];
    }
    files.push_back(open);
  }
  return files;
}

RecordReport Run::PlanRecord(size_t i, CZEPHFile_BIN_TQ4& archive, RecordPayload& payload,
                             ContentHash* current) {
  const PatchRecord& record = patch_.records[i];
  RecordReport step;
  step.index = i;
  step.record = record;
  step.entry = ConvertEntryNumber(patch_.trailer.layoutType, record.archive, record.entry);
  step.target = payload.Resolve(archive, step.entry);
  *current = ContentHash{};
  if (step.target.outcome != RecordOutcome::kWrite) {
    step.state = PlannedState::kRefused;
    return step;
  }
  if (!HashReplacedBytes(archive, step.entry, step.target, current))
    throw CFileException(archive.GetFileName(), CFileException::kRead, L"file ends early");
  const RecordStates* states = patch_.section.hasStates ? &patch_.section.states[i] : nullptr;
  step.state = !states                      ? PlannedState::kToWrite
               : *current == states->after  ? PlannedState::kAlreadyApplied
               : *current == states->before ? PlannedState::kToWrite
                                            : PlannedState::kChanged;
  if (step.state == PlannedState::kChanged && BeforeEveryInstall(step, archive, states->before)) {
    step.overInstalled = true;
    if (setup_.over) step.state = PlannedState::kToWrite;
  }
  return step;
}

// The records decided and written over an overlay of the held files, in table order, exactly as
// the write step will take them. True when the run may go ahead; else the refusal is said.
bool Run::Plan() {
  OverlayFileSystem& overlay = change_.Overlay();
  CZEPHFile_BIN_TQ4 planned[kArchiveCount];
  for (uint32_t i = 0; i < kArchiveCount; ++i) {
    ArchiveOpenFailure failure;
    // The index as the hold read it: nothing has written it since.
    if (!OpenFolderArchive(overlay, setup_.folder, i,
                           CFile::kModeReadWrite | CFile::kShareExclusive, &planned[i], &failure,
                           archives_[0].SharedIndex()))
      throw failure.error;
  }
  // No archive is opened again in this run: the index's image is let go.
  for (uint32_t i = 0; i < kArchiveCount; ++i) {
    archives_[i].ForgetSharedIndex();
    planned[i].ForgetSharedIndex();
  }
  const bool hashed = patch_.section.hasStates;
  report_.compared = hashed;
  std::vector<uint8_t> buffer;
  std::vector<std::wstring> blockers;
  report_.records.reserve(patch_.records.size());
  // A line per record and a few more, of about this length: "Processing patch LINKDATA1-14690:
  // Done".
  report_.lines.reserve(patch_.records.size() + 4, (patch_.records.size() + 4) * 40);
  seen_.reserve(patch_.records.size());
  endings_.reserve(patch_.records.size());
  for (size_t i = 0; i < patch_.records.size(); ++i) {
    if (patch_.records[i].payloadLength == 0) continue;
    CZEPHFile_BIN_TQ4& archive = planned[patch_.records[i].archive];
    RecordPayload payload(patch_.payloads, i, patch_.records[i]);
    ContentHash current;
    RecordReport step = PlanRecord(i, archive, payload, &current);
    if (step.state == PlannedState::kToWrite) {
      WriteRecord(archive, step.entry, step.target,
                  [&] { payload.WriteTo(archive, step.target.size, &buffer); });
    }
    const wchar_t* ending = step.state == PlannedState::kAlreadyApplied ? kAlreadyApplied
                            : step.state == PlannedState::kChanged
                                ? kChanged
                                : RecordOutcomeMessage(step.target.outcome);
    if (hashed && (step.state == PlannedState::kChanged || step.state == PlannedState::kRefused))
      blockers.push_back(Prefix(step) + ending +
                         (step.state == PlannedState::kChanged ? InstalledOver(step) : L""));
    seen_.push_back(current);
    endings_.push_back(ending);
    report_.records.push_back(std::move(step));
  }
  if (!blockers.empty()) {
    SayBlockers(blockers);
    return false;
  }
  return PlanRoom(planned);
}

void Run::SayBlockers(const std::vector<std::wstring>& blockers) {
  for (size_t r = 0, b = 0; r < report_.records.size(); ++r) {
    PlannedState state = report_.records[r].state;
    if (state != PlannedState::kChanged && state != PlannedState::kRefused) continue;
    // Its line is the "Processing patch" one; the installed patch it names follows.
    report_.records[r].line = report_.lines.size();
    Say(blockers[b++]);
  }
  Refuse(kNothingChanged);
}

bool Run::PlanRoom(CZEPHFile_BIN_TQ4 (&planned)[kArchiveCount]) {
  uint64_t appended = 0;
  for (uint32_t i = 0; i < kArchiveCount; ++i) {
    uint64_t before = held_.Held(ArchivePath(setup_.folder, i))->GetLength();
    appended += std::max(planned[i].GetLength(), before) - before;
  }
  for (CZEPHFile_BIN_TQ4& archive : planned) archive.Close();
  // The journal: the ranges the plan wrote, which are those the run will write. It joins
  // nothing, since it becomes the install's receipt.
  CFileException error;
  if (!change_.PlanJournal(FolderFileNames(), 0, &error)) throw error;
  change_.DropOverlay();
  uint64_t needed = appended + (journal_.writes.empty() ? 0 : JournalBytes(journal_));
  std::optional<uint64_t> room = setup_.fileSystem.FreeBytesOf(setup_.folder);
  if (needed > 0 && room && needed + kSpaceMargin > *room) {
    Refuse(L"Not enough disk space: the patch needs " + MebibytesText(needed + kSpaceMargin) +
           L", the disk has " + MebibytesText(*room) + L" free. Nothing was changed.\n");
    return false;
  }
  // A run that writes keeps its journal as a receipt: without a number for it, the install could
  // not be taken back, and is refused before it writes.
  if (!journal_.writes.empty() && !receipts_.AnyNumberLeft()) {
    Refuse(std::wstring(kNoReceiptNumberLeft) + L"\n");
    return false;
  }
  return true;
}

// Everything needed to put every byte back, on disk before the first write.
bool Run::WriteJournalFirst() {
  if (journal_.writes.empty()) return true;
  std::wstring refusal;
  if (!change_.WriteJournal(JournalFiles(), &refusal)) {
    Refuse(L"Can't write the journal (" + refusal + L"). Nothing was changed.\n");
    return false;
  }
  // The journal can put the copies and the index records back: the files are flushed once, at
  // the end, not at every expansion.
  for (CZEPHFile_BIN_TQ4& archive : archives_) archive.SetFlushEachExpansion(false);
  return true;
}

// The files flushed once each, then the journal kept as the install's receipt: from here on the
// run is done.
void Run::Commit() {
  if (!change_.Journaled()) return;
  uint32_t number = receipts_.NextNumber();
  // The plan found a number; one taken since (another program ignoring the hold) is never
  // written over: the run is rolled back instead.
  if (number == 0)
    throw CFileException(ReceiptName(kMaxReceipts), CFileException::kRename,
                         L"no receipt number is left");
  change_.Commit(ReceiptName(number));
  report_.receipt = number;
}

int Run::RollBackAfterFailure() {
  if (!change_.Journaled()) return kRunFailed;
  std::wstring why;
  if (change_.RollBack(&why) == RollBackEnd::kPutBack) {
    for (RecordReport& record : report_.records) record.written = false;
    Say(kRolledBack);
    return kRunFailed;
  }
  Say(L"Not every file could be put back (" + why +
      L"): run the patch again, and it will finish putting them back first.\n");
  return kRunFailed;
}

void Run::Write() {
  writing_ = true;

  std::vector<uint8_t> buffer;
  for (size_t r = 0; r < report_.records.size(); ++r) {
    RecordReport& step = report_.records[r];
    current_ = &step;
    size_t lineAt = report_.lines.size();
    Say(Prefix(step));
    if (step.state == PlannedState::kAlreadyApplied) {
      Say(kAlreadyApplied);
    } else {
      CZEPHFile_BIN_TQ4& archive = archives_[step.record.archive];
      RecordPayload payload(patch_.payloads, step.index, step.record);
      RecordTarget target = payload.Resolve(archive, step.entry);
      if (target.outcome != step.target.outcome || target.size != step.target.size)
        throw ChangedUnderRun();
      if (target.outcome == RecordOutcome::kWrite) {
        ContentHash current;
        if (!HashReplacedBytes(archive, step.entry, target, &current) || current != seen_[r])
          throw ChangedUnderRun();
        step.target = target;
        if (setup_.observer) setup_.observer->RecordDecided(step, archive);
        WriteRecord(archive, step.entry, target,
                    [&] { payload.WriteTo(archive, target.size, &buffer); });
        step.written = true;
      }
      step.target = target;
      Say(RecordOutcomeMessage(target.outcome));
    }
    step.line = lineAt;
    current_ = nullptr;
  }
  // Commit flushes every file the journal names: a run without one wrote nothing.
}

RunReport Run::Execute(const wchar_t* patchPath) {
  auto failed = [&](const std::wstring& reason) {
    Say((current_ ? L"\t" : L"") + reason + L"\n");
    report_.failure = WideToUtf8(reason);
    if (current_) current_->line = report_.lines.size() - 1;
    current_ = nullptr;
    if (writing_) return RollBackAfterFailure();
    Say(kNothingWritten);
    return kRunRefused;
  };
  try {
    if (!Load(patchPath) || !Hold() || !FinishInterruptedRun() || !Plan() ||
        (!setup_.planOnly && !WriteJournalFirst())) {
      report_.status = kRunRefused;
      return report_;
    }
    bool skipped =
        std::any_of(report_.records.begin(), report_.records.end(),
                    [](const RecordReport& r) { return r.state == PlannedState::kRefused; });
    if (setup_.planOnly) {
      for (size_t r = 0; r < report_.records.size(); ++r) {
        report_.records[r].line = report_.lines.size();
        Say(Prefix(report_.records[r]) + endings_[r]);
      }
    } else {
      Write();
      Commit();
    }
    Say(L"Success!\n");
    report_.status = skipped ? kRunSkipped : kRunSucceeded;
  } catch (const CFileException& error) {
    report_.status = failed(error.Describe());
  } catch (const std::bad_alloc&) {
    report_.status = failed(L"Out of memory");
  } catch (const ChangedUnderRun&) {
    report_.status = failed(kChangedUnderRun);
  }
  return report_;
}

}  // namespace

void RunObserver::RecordDecided(const RecordReport&, CZEPHFile_BIN_TQ4&) {}

int ApplyPatches(FileSystem& fileSystem, Console& console, const std::wstring& folder) {
  std::wstring self = GetAppModulePath();
  RunSetup setup(fileSystem, console);
  setup.folder = folder;
  return ApplyPatchesFrom(setup, self.c_str());
}

RunReport RunPatch(const RunSetup& setup, const wchar_t* patchPath) {
  // The archives and the index are let go when the run ends, before its caller goes on.
  Run run(setup);
  return run.Execute(patchPath);
}

int ApplyPatchesFrom(const RunSetup& setup, const wchar_t* patchPath) {
  return RunPatch(setup, patchPath).status;
}
