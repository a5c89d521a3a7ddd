// Waiting out a file that another program holds for a moment.
//
// Another patcher, the game, or the authors' tool reading LINKDATA.idx may hold a file the run
// needs. An open refused only for that (CFileException::IsHeldByAnother) is tried again every
// few milliseconds for a bounded time; any other failure, or the time running out, ends the wait
// with that failure, as if there had been no wait.
#ifndef LINKPATCH_PLATFORM_HELD_FILE_H_
#define LINKPATCH_PLATFORM_HELD_FILE_H_

#include <functional>

#include "platform/file.h"

// How long an open waits for a file another program holds.
constexpr unsigned kHeldFileWaitMilliseconds = 3000;

// Runs `open`, which fills the exception it is given when it fails, until it succeeds, fails for
// another reason than a holder, or kHeldFileWaitMilliseconds have passed. Returns its last
// result, with its last failure in `*error` when given.
bool OpenWaitingWhileHeld(const std::function<bool(CFileException*)>& open,
                          CFileException* error = nullptr);

#endif  // LINKPATCH_PLATFORM_HELD_FILE_H_
