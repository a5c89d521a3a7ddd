// The patch run: everything the patcher does between start-up and the key wait.
//
// Reads the patch block from the running executable, opens LINKDATA0..3.BIN in the data folder
// (read-write, unshared, for the whole run) and checks their entry counts against the patch's
// layout, then applies the records in table order, one "Processing patch" line each, and prints
// "Success!". The checks before the first record are all-or-nothing: the first that fails prints
// its line and ends the run before any archive byte is written.
//
// A patch with a check section (check_section.h) is verified whole before any archive is opened;
// a damaged one is refused like any other invalid patch data. When the section holds before and
// after hashes, the whole run is first carried out over an overlay, writing nothing (the plan):
// each record's target bytes are compared with its hashes. A record whose target holds its after
// bytes is "Already applied" and written by neither pass; one that holds neither, or that the
// plan refuses, blocks the run: then only the blocking records are printed, each with its
// reason, and nothing at all is written.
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

// Exit status of a run that got past start-up: what scripts and mod managers read.
constexpr int kRunSucceeded = 0;  // "Success!" printed
constexpr int kRunRefused = 1;    // the patch or the folder was refused before anything was written
constexpr int kRunFailed = 2;     // an I/O error or lack of memory stopped the run midway

// What the plan found for one record of a patch with before and after hashes.
enum class PlannedState {
  kToWrite,         // the target holds the record's before bytes
  kAlreadyApplied,  // it holds its after bytes
  kChanged,         // it holds neither
  kRefused,         // the run refuses the record (its outcome says why)
};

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
  // The plan, run before the records of a patch with before and after hashes, found `state` for
  // `record` (entry `n`); for kRefused, `target` holds the refusal.
  virtual void RecordPlanned(const PatchRecord& record, uint32_t n, const RecordTarget& target,
                             PlannedState state);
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
