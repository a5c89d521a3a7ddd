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
  explicit StepRecorder(const CapturedConsole& console) : console_(console) {}

  void ArchivesAccepted() override {
    accepted = true;
    firstRecordLine = console_.Lines().size();
  }
  void RecordDecided(const PatchRecord& record, uint32_t n, const RecordTarget& target,
                     CZEPHFile_BIN_TQ4& archive) override {
    DryRunStep step;
    step.record = record;
    step.entry = n;
    step.target = target;
    if (target.outcome == RecordOutcome::kWrite) {
      step.replaced.resize(target.size);
      archive.Seek(target.offset, CFile::kBegin);
      if (archive.Read(step.replaced.data(), target.size) != target.size)
        throw CFileException(archive.GetFileName(), CFileException::kRead, L"file ends early");
    }
    steps.push_back(std::move(step));
  }

  bool accepted = false;
  size_t firstRecordLine = 0;
  std::vector<DryRunStep> steps;

 private:
  const CapturedConsole& console_;
};

}  // namespace

DryRun RunDry(const std::string& patchPath, const std::string& dataDir) {
  OverlayFileSystem overlay(RealFileSystem());
  CapturedConsole console;
  StepRecorder recorder(console);
  RunSetup setup(overlay, console);
  setup.folder = Utf8ToWide(dataDir);
  setup.observer = &recorder;
  int status = ApplyPatchesFrom(setup, Utf8ToWide(patchPath).c_str());

  DryRun run;
  std::vector<std::wstring> lines = console.Lines();
  std::string last = lines.empty() ? std::string() : Narrow(lines.back().c_str());
  if (status != kRunCompleted) {
    // "Processing patch LINKDATA1-10: \tWrite failed on ...": the reason follows the tab.
    size_t tab = last.rfind('\t');
    run.failure = tab == std::string::npos ? last : last.substr(tab + 1);
  } else if (!recorder.accepted) {
    run.refusal = last;
  }
  run.steps = std::move(recorder.steps);
  // One line a record, in order, after the archives were accepted.
  for (size_t i = 0; i < run.steps.size(); ++i) {
    size_t line = recorder.firstRecordLine + i;
    if (line < lines.size()) run.steps[i].line = Narrow(lines[line].c_str());
  }
  return run;
}
