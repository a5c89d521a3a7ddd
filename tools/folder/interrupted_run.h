// The first thing the tool does with a data folder it judges (verify, installed): a patch run that
// was stopped (a crash, a power loss) left its journal there, and its files are put back before
// anything reads them (app/journal.h).
#ifndef LINKPATCH_TOOLS_FOLDER_INTERRUPTED_RUN_H_
#define LINKPATCH_TOOLS_FOLDER_INTERRUPTED_RUN_H_

#include <string>

#include "tools/cli/result.h"

class FileSystem;

// Rolls back the journal in `dataDir` on `files`, if there is one; `undone` says whether there
// was. Stops, naming the folder and why, when the journal's files could not be put back: the
// journal still speaks for them, and nothing may judge the folder meanwhile.
Result FinishInterruptedRun(FileSystem& files, const std::string& dataDir, bool* undone);

#endif  // LINKPATCH_TOOLS_FOLDER_INTERRUPTED_RUN_H_
