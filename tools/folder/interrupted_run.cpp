#include "tools/folder/interrupted_run.h"

#include "app/change/folder_change.h"
#include "platform/utf8.h"

Result FinishInterruptedRun(FileSystem& files, const std::string& dataDir, bool* undone) {
  // The folder change the patcher makes finishes it the same way; here nothing is held.
  FolderChange change(files, Utf8ToWide(dataDir));
  std::wstring why;
  InterruptedRun finished = change.FinishInterrupted({}, &why);
  *undone = finished == InterruptedRun::kUndone;
  if (finished != InterruptedRun::kLeft) return Result();
  return Result::Trouble(dataDir,
                         "an interrupted patch run left files to put back, and they could not "
                         "be: " +
                             WideToUtf8(why));
}
