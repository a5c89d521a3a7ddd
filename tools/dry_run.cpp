#include "tools/dry_run.h"

#include "app/patch_run.h"
#include "archive/archive_file.h"
#include "platform/console.h"
#include "platform/overlay_file_system.h"
#include "platform/utf8.h"
#include "tools/tool_output.h"

namespace {

// Keeps each record's decision and, for a write, the bytes it is about to replace.
class StepRecorder : public RunObserver {
 public:
  StepRecorder(const CapturedConsole& console, FileHandle* replaced)
      : console_(console), replaced_(replaced) {}

  void ArchivesAccepted() override { accepted = true; }
  void RecordDecided(const PatchRecord& record, uint32_t n, const RecordTarget& target,
                     CZEPHFile_BIN_TQ4& archive) override {
    // The record's line is the one its "Processing patch" prefix has begun.
    size_t lineBreak = console_.Text().rfind(L'\n');
    lineStarts.push_back(lineBreak == std::wstring::npos ? 0 : lineBreak + 1);
    DryRunStep step;
    step.record = record;
    step.entry = n;
    step.target = target;
    if (target.outcome == RecordOutcome::kWrite) {
      std::vector<uint8_t> replaced(target.size);
      archive.Seek(target.offset, CFile::kBegin);
      if (archive.Read(replaced.data(), target.size) != target.size)
        throw CFileException(archive.GetFileName(), CFileException::kRead, L"file ends early");
      step.states.before = HashBytes(replaced.data(), replaced.size());
      if (replaced_) {
        step.replacedAt = replaced_->Seek(0, CFile::kEnd);
        replaced_->Write(replaced.data(), target.size);
      }
    }
    steps.push_back(std::move(step));
  }
  void RecordPlanned(const PatchRecord& record, uint32_t n, const RecordTarget& target,
                     PlannedState state) override {
    planned.push_back({record, n, target, state});
  }

  bool accepted = false;
  std::vector<size_t> lineStarts;  // in the console's text, one per step
  std::vector<DryRunStep> steps;
  std::vector<PlannedStep> planned;

 private:
  const CapturedConsole& console_;
  FileHandle* replaced_;
};

// The hash of each write's bytes as the run left them.
void HashStates(OverlayFileSystem& overlay, const std::wstring& folder,
                std::vector<DryRunStep>* steps) {
  for (DryRunStep& step : *steps) {
    if (step.target.outcome != RecordOutcome::kWrite) continue;
    std::wstring path = folder + L"/" + kArchiveBaseNames[step.record.archive] + L".BIN";
    std::vector<uint8_t> after;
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
              FileHandle* replaced) {
  std::unique_ptr<OverlayFileSystem> fresh = given ? nullptr : ScratchOverlay();
  OverlayFileSystem& overlay = given ? *given : *fresh;
  CapturedConsole console;
  StepRecorder recorder(console, replaced);
  RunSetup setup(overlay, console);
  setup.folder = Utf8ToWide(dataDir);
  setup.observer = &recorder;
  int status = ApplyPatchesFrom(setup, Utf8ToWide(patchPath).c_str());

  DryRun run;
  std::vector<std::wstring> lines = console.Lines();
  std::string last = lines.empty() ? std::string() : Narrow(lines.back().c_str());
  if (status == kRunFailed) {
    // "Processing patch LINKDATA1-10: \tWrite failed on ...": the reason follows the tab.
    size_t tab = last.rfind('\t');
    run.failure = tab == std::string::npos ? last : last.substr(tab + 1);
  } else if (!recorder.accepted) {
    run.refusal = last;
  }
  run.steps = std::move(recorder.steps);
  run.planned = std::move(recorder.planned);
  if (status != kRunFailed) HashStates(overlay, setup.folder, &run.steps);
  const std::wstring& text = console.Text();
  for (size_t i = 0; i < run.steps.size(); ++i) {
    size_t start = recorder.lineStarts[i], end = text.find(L'\n', start);
    run.steps[i].line = Narrow(text.substr(start, end - start).c_str());
  }
  return run;
}
