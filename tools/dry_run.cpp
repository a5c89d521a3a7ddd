/*
 * Runs a patch against a data folder through an overlay and turns the run's report into steps an
 * author can inspect. RunDry has an observer note the bytes under each write before they go, then
 * joins those notes to the report by table index, and last hashes what the finished run left.
 * PlanRun uses the same setup but stops at the plan and returns the report itself.
 */
#include "tools/dry_run.h"

#include <map>

#include "app/patch_run.h"
#include "archive/archive_file.h"
#include "platform/console.h"
#include "platform/overlay_file_system.h"
#include "platform/utf8.h"
#include "tools/tool_output.h"

namespace {

// Keeps, for each write, the hash of the bytes it is about to replace and, when asked, the bytes.
class StepRecorder : public RunObserver {
 public:
  explicit StepRecorder(FileHandle* replaced) : replaced_(replaced) {}

  // Must be called before the record's payload is written, as it reads the target range from the
  // archive. It leaves the archive positioned at the end of that range.
  void RecordDecided(const RecordReport& record, CZEPHFile_BIN_TQ4& archive) override {
    const RecordTarget& target = record.target;
    std::vector<uint8_t> bytes(target.size);
    archive.Seek(target.offset, CFile::kBegin);
    if (archive.Read(bytes.data(), target.size) != target.size)
      throw CFileException(archive.GetFileName(), CFileException::kRead, L"file ends early");
    Replaced& kept = replaced[record.index];
    kept.before = HashBytes(bytes.data(), bytes.size());
    if (replaced_) {
      // Replaced bytes are appended one after another, so this offset finds them again. With 0x100
      // bytes already in the file, the next record's bytes start at 0x100.
      kept.at = replaced_->Seek(0, CFile::kEnd);
      replaced_->Write(bytes.data(), target.size);
    }
  }

  struct Replaced {
    ContentHash before{};
    uint64_t at = 0;
  };
  std::map<size_t, Replaced> replaced;  // by table index

 private:
  // Not owned, may be null, and must outlive the run.
  FileHandle* replaced_;
};

// The hash of each write's bytes as the run left them.
void HashStates(OverlayFileSystem& overlay, const std::wstring& folder,
                std::vector<DryRunStep>* steps) {
  for (DryRunStep& step : *steps) {
    // Steps that wrote nothing keep their default after hash.
    if (step.target.outcome != RecordOutcome::kWrite) continue;
    std::wstring path = folder + L"/" + kArchiveBaseNames[step.record.archive] + L".BIN";
    std::vector<uint8_t> after;
    // Read through the overlay, so the run's writes are seen over the folder's files. This is the
    // state at the end of the run: where two writes overlap, both hashes include the later one.
    if (!overlay.ReadBytes(path, step.target.offset, step.target.size, &after) ||
        after.size() != step.target.size)
      throw CFileException(FileNameOf(path), CFileException::kRead, L"file ends early");
    step.states.after = HashBytes(after.data(), after.size());
  }
}

}  // namespace

std::unique_ptr<OverlayFileSystem> ScratchOverlay() {
  CFileException error;
  std::unique_ptr<FileHandle> scratch = OpenScratchFile(&error);
  if (!scratch) throw error;
  return std::make_unique<OverlayFileSystem>(RealFileSystem(), std::move(scratch));
}

DryRun RunDry(const std::string& patchPath, const std::string& dataDir, OverlayFileSystem* given,
              FileHandle* replaced, CFile* patch) {
  // A fresh overlay is discarded on return, whereas the caller's keeps what the run wrote.
  std::unique_ptr<OverlayFileSystem> fresh = given ? nullptr : ScratchOverlay();
  OverlayFileSystem& overlay = given ? *given : *fresh;
  CapturedConsole console;
  StepRecorder recorder(replaced);
  RunSetup setup(overlay, console);
  setup.folder = Utf8ToWide(dataDir);
  setup.observer = &recorder;
  // Declared outside the block because patch may point to it until RunPatch returns. It is opened
  // without the overlay, so a patch that exists only there has to be passed in already open.
  CFile opened;
  if (!patch) {
    CFileException error;
    if (!opened.Open(Utf8ToWide(patchPath).c_str(), CFile::kModeRead | CFile::kShareDenyNone,
                     &error))
      throw error;
    patch = &opened;
  }
  setup.patchFile = patch;
  RunReport report = RunPatch(setup, Utf8ToWide(patchPath).c_str());

  DryRun run;
  run.failure = report.failure;
  run.refusal = report.refusal;
  // Steps can be fewer than the table's records. If the second of three is already applied, steps
  // holds the first and third, so a position in steps is no table index.
  for (const RecordReport& record : report.records) {
    if (report.compared)
      run.planned.push_back({record.record, record.entry, record.target, record.state});
    // The records the write step decided: every one but those found already applied.
    if (!report.archivesAccepted || !report.refusal.empty() ||
        record.state == PlannedState::kAlreadyApplied)
      continue;
    DryRunStep step;
    step.record = record.record;
    step.entry = record.entry;
    step.target = record.target;
    if (record.line != RecordReport::kNoLine) step.line = report.lines[record.line];
    auto kept = recorder.replaced.find(record.index);
    // A record that never reached the observer has no entry, and its before hash and offset keep
    // their defaults.
    if (kept != recorder.replaced.end()) {
      step.states.before = kept->second.before;
      step.replacedAt = kept->second.at;
    }
    run.steps.push_back(std::move(step));
  }
  // After a failure the archives may be only partly written, so no after hashes are taken.
  if (run.failure.empty()) HashStates(overlay, setup.folder, &run.steps);
  return run;
}

RunReport PlanRun(CFile& patch, const std::string& dataDir) {
  std::unique_ptr<OverlayFileSystem> overlay = ScratchOverlay();
  CapturedConsole console;
  RunSetup setup(*overlay, console);
  setup.folder = Utf8ToWide(dataDir);
  // No observer is set, since only the report is wanted.
  setup.planOnly = true;
  setup.patchFile = &patch;
  return RunPatch(setup, patch.GetFileName().c_str());
}
