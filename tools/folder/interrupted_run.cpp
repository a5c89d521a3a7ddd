#include "tools/folder/interrupted_run.h"

#include "app/change/journal.h"
#include "platform/utf8.h"

Result FinishInterruptedRun(FileSystem& files, const std::string& dataDir, bool* undone) {
  JournalReport finished = FinishInterrupted(files, Utf8ToWide(dataDir));
  *undone = finished.outcome == JournalOutcome::kRolledBack;
  if (finished.outcome != JournalOutcome::kFailed && finished.outcome != JournalOutcome::kUnfit &&
      finished.outcome != JournalOutcome::kUnsupported)
    return Result();
  std::wstring why = finished.problem.empty() ? finished.error.Describe() : finished.problem;
  return Result::Trouble(dataDir,
                         "an interrupted patch run left files to put back, and they could not "
                         "be: " +
                             WideToUtf8(why));
}
