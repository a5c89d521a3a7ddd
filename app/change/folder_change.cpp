/*
 * Carries a change to a folder's files from plan to commit, with a journal to undo it. Writes
 * collect in an overlay over the held files; PlanJournal() turns them into plan_, WriteJournal()
 * saves the bytes they replace and fills open_, and ApplyOverlay() copies the new bytes onto the
 * files. plan_.files and open_ run in step: entry i of each is the same file. Commit() ends the
 * journal; until then RollBack() works from it.
 */
#include "app/change/folder_change.h"

#include <algorithm>

#include "app/change/journal_records.h"
#include "platform/file_system.h"
#include "platform/overlay_file_system.h"

namespace {

std::wstring Reason(const JournalReport& report) {
  return report.problem.empty() ? report.error.Describe() : report.problem;
}

}  // namespace

FolderChange::FolderChange(FileSystem& files, const std::wstring& folder)
    : held_(files), folder_(folder) {}

// The overlay and the files opened here go before the held files they are views of.
FolderChange::~FolderChange() {
  overlay_.reset();
  owned_.clear();
}

std::wstring FolderChange::PathOf(const std::wstring& name) const {
  return InFolder(folder_, name);
}

bool FolderChange::Hold(const std::wstring& name, CFileException* error) {
  return held_.Hold(PathOf(name), CFile::kModeReadWrite | CFile::kShareExclusive, error);
}

bool FolderChange::JournalLeft() {
  return held_.GetInfo(JournalPath(folder_)).kind != FileKind::kMissing;
}

InterruptedRun FolderChange::FinishInterrupted(const std::vector<CFile*>& open, std::wstring* why) {
  JournalReport finished = ::RollBack(held_, folder_, open);
  switch (finished.outcome) {
    case JournalOutcome::kNone:
    case JournalOutcome::kTornRemoved:
      return InterruptedRun::kNone;
    case JournalOutcome::kRolledBack:
      return InterruptedRun::kUndone;
    case JournalOutcome::kFailed:
    case JournalOutcome::kUnfit:
    case JournalOutcome::kUnsupported:
      break;
  }
  if (why) *why = Reason(finished);
  return InterruptedRun::kLeft;
}

OverlayFileSystem& FolderChange::Overlay() {
  if (!overlay_) overlay_ = std::make_unique<OverlayFileSystem>(held_, OpenScratchFile(nullptr));
  return *overlay_;
}

bool FolderChange::PlanJournal(const std::vector<std::wstring>& names, uint64_t joinGap,
                               CFileException* error) {
  // PlanJournalFromOverlay() starts by resetting the whole plan, so `about` is set aside and put
  // back after it.
  JournalAbout about = plan_.about;
  if (!PlanJournalFromOverlay(Overlay(), held_, folder_, names, &plan_, error, joinGap))
    return false;
  plan_.about = about;
  // A file cut short: its cut bytes are saved too.
  for (uint32_t i = 0; i < plan_.files.size(); ++i) {
    const JournalFile& file = plan_.files[i];
    // For a file going from 1000 to 900 bytes this adds a write at 900 of length 100 with no
    // content hash; ApplyOverlay() skips it, as it starts at the new end.
    if (file.lengthAfter < file.lengthBefore)
      plan_.writes.push_back({i, file.lengthAfter, file.lengthBefore - file.lengthAfter, {}});
  }
  return true;
}

void FolderChange::DropOverlay() {
  overlay_.reset();
}

bool FolderChange::WriteJournal(const std::vector<CFile*>& open, std::wstring* refusal) {
  // journaled_ stays false here, so a later Commit() does nothing.
  if (plan_.writes.empty()) return true;
  open_ = open;
  if (open_.empty()) {
    // Opened in the plan's order, so that open_[i] matches plan_.files[i]; owned_ keeps the files
    // alive for the raw pointers in open_.
    for (const JournalFile& file : plan_.files) {
      owned_.push_back(std::make_unique<CFile>());
      CFileException error;
      if (!owned_.back()->Open(held_, PathOf(file.name).c_str(),
                               CFile::kModeReadWrite | CFile::kShareExclusive, &error))
        throw error;
      open_.push_back(owned_.back().get());
    }
  }
  if (!::WriteJournal(held_, folder_, plan_, open_, refusal)) return false;
  journaled_ = true;
  return true;
}

void FolderChange::ApplyOverlay() {
  OverlayFileSystem& overlay = Overlay();
  std::vector<uint8_t> piece;
  for (uint32_t i = 0; i < plan_.files.size(); ++i) {
    const JournalFile& file = plan_.files[i];
    CFile& out = *open_[i];
    if (file.lengthAfter < out.GetLength()) out.SetLength(file.lengthAfter);
    for (const JournalWrite& write : plan_.writes) {
      if (write.file != i || write.offset >= file.lengthAfter) continue;
      // With a new length of 900, a write at 850 of 100 bytes is cut to end at 900, so 50 bytes
      // are copied.
      uint64_t end = std::min(write.offset + write.length, file.lengthAfter);
      out.Seek(static_cast<int64_t>(write.offset), CFile::kBegin);
      for (uint64_t at = write.offset; at < end;) {
        uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(end - at, kJournalChunkBytes));
        // A short read throws before the piece is written; files may be half changed by then,
        // which is for RollBack() to undo.
        if (!overlay.ReadBytes(PathOf(file.name), at, count, &piece) || piece.size() != count)
          throw CFileException(file.name, CFileException::kRead, L"the plan's bytes are gone");
        out.Write(piece.data(), count);
        at += count;
      }
    }
    // Grows a file whose last write stops short of its new end.
    if (out.GetLength() != file.lengthAfter) out.SetLength(file.lengthAfter);
  }
}

void FolderChange::Commit(const std::wstring& keepAs) {
  if (!journaled_) return;
  // Every file changed, each once: a write the disk failed to keep is reported here, not hidden
  // behind a success.
  for (CFile* file : open_) file->Flush();
  CFileException error;
  // While the journal keeps its name the next run would undo the change, so this rename or removal
  // is what commits it. On failure journaled_ stays true, and the caller still has to roll back.
  bool committed = keepAs.empty() ? RemoveJournal(held_, folder_, &error)
                                  : KeepJournalAs(held_, folder_, keepAs, &error);
  if (!committed) throw error;
  journaled_ = false;
}

RollBackEnd FolderChange::RollBack(std::wstring* why) {
  JournalReport back = ::RollBack(held_, folder_, open_);
  if (back.outcome == JournalOutcome::kRolledBack) return RollBackEnd::kPutBack;
  if (why) *why = Reason(back);
  // kNoJournal can follow a Commit() whose rename or removal worked but whose folder flush failed.
  return back.outcome == JournalOutcome::kNone ? RollBackEnd::kNoJournal : RollBackEnd::kNotPutBack;
}
