// The patch run: everything the patcher does between start-up and the key wait.
//
// Reads the patch block from the running executable, opens LINKDATA0..3.BIN in the current
// folder (read-write, unshared, for the whole run) and checks their entry counts against the
// patch's layout, then applies the records in table order, one "Processing patch" line each,
// and prints "Success!". The checks before the first record are all-or-nothing: the first that
// fails prints its line and ends the run before any archive byte is written. A patch with a check
// section (check_section.h) is verified whole before any archive is opened; a damaged one is
// refused like any other invalid patch data.
#ifndef LINKPATCH_APP_PATCH_RUN_H_
#define LINKPATCH_APP_PATCH_RUN_H_

// Exit status of a run that got past start-up: what scripts and mod managers read.
constexpr int kRunSucceeded = 0;  // "Success!" printed
constexpr int kRunRefused = 1;    // the patch or the folder was refused before anything was written
constexpr int kRunFailed = 2;     // an I/O error or lack of memory stopped the run midway

int ApplyPatches();

// The run with the patch block read from `patchPath` instead of the running executable.
int ApplyPatchesFrom(const wchar_t* patchPath);

#endif  // LINKPATCH_APP_PATCH_RUN_H_
