/*
 * Runs the patcher over an overlay and gathers what it did to each record. The bytes a write
 * replaces can only be seen during the run, so an observer hashes them just before each write and
 * files them under the record's table index. Once the run has ended, its report is joined with
 * those hashes by that index, and the resulting bytes are read back from the overlay. Planning
 * alone takes the same route without the observer and returns the report as it is.
 */
#include "tools/patch/dry_run.h"

#include <map>

#include "app/run/patch_run.h"
#include "app/run/record_bytes.h"
#include "archive/archive_file.h"
#include "archive/folder_files.h"
#include "platform/console.h"
#include "platform/overlay_file_system.h"
#include "platform/utf8.h"
#include "tools/cli/tool_output.h"
#include "tools/patch/patch_file.h"

namespace {

// Keeps, for each write, the hash of the bytes it is about to replace and, when asked, the bytes.
class StepRecorder : public RunObserver {
 public:
  explicit StepRecorder(FileHandle* replaced) : replaced_(replaced) {}

  void RecordDecided(const RecordReport& record, CZEPHFile_BIN_TQ4& archive) override {
    std::optional<std::vector<uint8_t>> bytes =
        ReadReplacedBytes(archive, record.entry, record.target);
    if (!bytes)
      throw CFileException(archive.GetFileName(), CFileException::kRead, L"file ends early");
    Replaced& kept = replaced[record.index];
    kept.before = HashBytes(bytes->data(), bytes->size());
    kept.length = static_cast<uint32_t>(bytes->size());
    if (replaced_) {
      // The end of the store is where these bytes will begin, so it is taken before the write. In
      // a store that already holds 100 bytes, records replacing 16 and 32 bytes get 100 and 116.
      kept.at = replaced_->Seek(0, CFile::kEnd);
      replaced_->Write(bytes->data(), kept.length);
    }
  }

  struct Replaced {
    ContentHash before{};
    uint64_t at = 0;
    uint32_t length = 0;
  };
  std::map<size_t, Replaced> replaced;  // by table index

 private:
  FileHandle* replaced_;
};

// The hash of each write's bytes as the run left them: for new content, the entry's content once
// the whole run is done.
void HashStates(OverlayFileSystem& overlay, const std::wstring& folder,
                std::vector<DryRunStep>* steps) {
  // Each archive is opened at the first new-content step that needs it and stays open for the
  // later ones.
  CZEPHFile_BIN_TQ4 archives[kArchiveCount];
  for (DryRunStep& step : *steps) {
    if (step.target.outcome != RecordOutcome::kWrite) continue;
    std::wstring path = ArchivePath(folder, step.record.archive);
    // New content is looked up through the archive by its entry number, the other writes directly
    // at their target offset.
    if (step.target.newContent) {
      CZEPHFile_BIN_TQ4& archive = archives[step.record.archive];
      CFileException error;
      if (!archive.IsOpen() &&
          !archive.Open(overlay, path.c_str(), CFile::kModeRead | CFile::kShareDenyNone, &error))
        throw error;
      std::optional<std::vector<uint8_t>> content = ReplacedContent(archive, step.entry);
      if (!content)
        throw CFileException(FileNameOf(path), CFileException::kRead, L"file ends early");
      step.states.after = HashBytes(content->data(), content->size());
      continue;
    }
    std::vector<uint8_t> after;
    if (!overlay.ReadBytes(path, step.target.offset, step.target.size, &after) ||
        after.size() != step.target.size)
      throw CFileException(FileNameOf(path), CFileException::kRead, L"file ends early");
    // When two records write the same 16 bytes, the second one's before hash is that of the first
    // one's payload, yet both get the same after hash, since only the final bytes are read here.
    step.states.after = HashBytes(after.data(), after.size());
  }
}

}  // namespace

std::unique_ptr<OverlayFileSystem> ScratchOverlay(FileSystem& files) {
  CFileException error;
  std::unique_ptr<FileHandle> scratch = OpenScratchFile(&error);
  if (!scratch) throw error;
  // The overlay takes over the scratch handle, so the file stays open as long as the overlay needs
  // it.
  return std::make_unique<OverlayFileSystem>(files, std::move(scratch));
}

DryRun RunDry(PatchFile& patch, OverlayFileSystem& overlay, const std::string& dataDir,
              FileHandle* replaced) {
  CapturedConsole console;
  StepRecorder recorder(replaced);
  RunSetup setup(overlay, console);
  setup.folder = Utf8ToWide(dataDir);
  setup.observer = &recorder;
  setup.loaded = &patch.loaded;
  RunReport report = RunPatch(setup, Utf8ToWide(patch.path).c_str());

  DryRun run;
  run.failure = report.failure;
  run.refusal = report.refusal;
  for (const RecordReport& record : report.records) {
    // Filled apart from the steps below: a record found already applied is listed here but gets no
    // step.
    if (report.compared)
      run.planned.push_back({record.record, record.entry, record.target, record.state});
    // The records the write step decided: every one but those found already applied.
    if (!report.archivesAccepted || !report.refusal.empty() ||
        record.state == PlannedState::kAlreadyApplied)
      continue;
    DryRunStep step;
    step.index = record.index;
    step.record = record.record;
    step.entry = record.entry;
    step.target = record.target;
    if (record.line != RecordReport::kNoLine) step.line = report.lines[record.line];
    // A record without a write has nothing in the recorder. Looking it up with find leaves its
    // before hash and replaced range at their defaults.
    auto kept = recorder.replaced.find(record.index);
    if (kept != recorder.replaced.end()) {
      step.states.before = kept->second.before;
      step.replacedAt = kept->second.at;
      step.replacedLength = kept->second.length;
    }
    run.steps.push_back(std::move(step));
  }
  // After a failure the after hashes keep their defaults, so a caller must look at `failure`
  // before using any states.
  if (run.failure.empty()) HashStates(overlay, setup.folder, &run.steps);
  return run;
}

RunReport PlanRun(PatchFile& patch, FileSystem& files, const std::string& dataDir) {
  // Lives only for this call, so whatever the plan puts into the overlay is gone on return; the
  // report is all that remains.
  std::unique_ptr<OverlayFileSystem> overlay = ScratchOverlay(files);
  CapturedConsole console;
  RunSetup setup(*overlay, console);
  setup.folder = Utf8ToWide(dataDir);
  setup.planOnly = true;
  setup.loaded = &patch.loaded;
  return RunPatch(setup, Utf8ToWide(patch.path).c_str());
}
