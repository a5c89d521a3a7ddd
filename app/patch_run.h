// The patch run: everything the patcher does between start-up and the key wait.
//
// Reads the patch block from the running executable, opens LINKDATA0..3.BIN in the data folder
// (read-write, unshared, for the whole run) and checks their entry counts against the patch's
// layout, then applies the records in table order, one "Processing patch" line each, and prints
// "Success!". The checks before the first record are all-or-nothing: the first that fails prints
// its line and ends the run before any archive byte is written.
//
// The run reaches files only through the file system it is given and prints only to the console
// it is given: the patcher passes the real ones; a dry run passes an overlay (which keeps every
// write in memory) and a console that keeps the lines, and so learns what the run would do from
// the run itself.
#ifndef LINKPATCH_APP_PATCH_RUN_H_
#define LINKPATCH_APP_PATCH_RUN_H_

#include <cstdint>
#include <string>

class CZEPHFile_BIN_TQ4;
class Console;
class FileSystem;
struct PatchRecord;
struct RecordTarget;

// Exit status of a run that got past start-up.
constexpr int kRunCompleted = 0;  // "Success!" printed, or the patch or archives were refused
constexpr int kRunFailed = 2;     // an I/O error or lack of memory stopped the run midway

// What a run tells, besides its console lines, to whoever runs it over an overlay.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The archives are open and have the patch's entry counts: the records follow.
  virtual void ArchivesAccepted() {}
  // Record `record`, entry `n` once converted to the patch's layout, was decided as `target`;
  // for kWrite its payload is written right after. The observer may read `archive`: the run
  // sets the position again before it writes.
  virtual void RecordDecided(const PatchRecord& record, uint32_t n, const RecordTarget& target,
                             CZEPHFile_BIN_TQ4& archive);
};

// Where a run reads and writes, where it prints, and who watches it.
struct RunSetup {
  RunSetup(FileSystem& files, Console& out) : fileSystem(files), console(out) {}

  FileSystem& fileSystem;
  Console& console;
  std::wstring folder;  // the data folder; empty for the current folder
  RunObserver* observer = nullptr;
};

// The patcher's run: the patch block of the running executable, the archives of the current
// folder.
int ApplyPatches(FileSystem& fileSystem, Console& console);

// The run with the patch block read from `patchPath` instead of the running executable.
int ApplyPatchesFrom(const RunSetup& setup, const wchar_t* patchPath);

#endif  // LINKPATCH_APP_PATCH_RUN_H_
