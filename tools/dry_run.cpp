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
      step.replaced.resize(target.size);
      archive.Seek(target.offset, CFile::kBegin);
      if (archive.Read(step.replaced.data(), target.size) != target.size)
        throw CFileException(archive.GetFileName(), CFileException::kRead, L"file ends early");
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
};

// The hashes of each write's replaced bytes and of the same bytes as the run left them.
void HashStates(OverlayFileSystem& overlay, const std::wstring& folder,
                std::vector<DryRunStep>* steps) {
  for (DryRunStep& step : *steps) {
    if (step.target.outcome != RecordOutcome::kWrite) continue;
    std::wstring path = folder + L"/" + kArchiveBaseNames[step.record.archive] + L".BIN";
    std::vector<uint8_t> after;
    if (!overlay.ReadBytes(path, step.target.offset, step.target.size, &after) ||
        after.size() != step.target.size)
      throw CFileException(FileNameOf(path), CFileException::kRead, L"file ends early");
    step.states = {HashBytes(step.replaced.data(), step.replaced.size()),
                   HashBytes(after.data(), after.size())};
  }
}

}  // namespace

DryRun RunDryOf(const std::vector<uint8_t>& stub, LayoutType layoutType,
                const std::vector<PayloadRecord>& records, const std::string& dataDir,
                OverlayFileSystem& overlay, const std::string& path) {
  Bytes block = BuildPatchBlock(stub.size(), layoutType, records);
  CFile file;
  CFileException error;
  if (!file.Open(overlay, Utf8ToWide(path).c_str(),
                 CFile::kModeCreate | CFile::kModeReadWrite | CFile::kShareExclusive, &error))
    throw error;
  file.Write(stub.data(), static_cast<uint32_t>(stub.size()));
  file.Write(block.data(), static_cast<uint32_t>(block.size()));
  file.Close();
  return RunDry(path, dataDir, &overlay);
}

DryRun RunDry(const std::string& patchPath, const std::string& dataDir, OverlayFileSystem* given) {
  OverlayFileSystem fresh(RealFileSystem());
  OverlayFileSystem& overlay = given ? *given : fresh;
  CapturedConsole console;
  StepRecorder recorder(console);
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
