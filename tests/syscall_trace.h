// Running the patcher under strace: listing the system calls of a clean run, and running it again
// with one of them made to fail or to kill the process.
#ifndef LINKPATCH_TESTS_SYSCALL_TRACE_H_
#define LINKPATCH_TESTS_SYSCALL_TRACE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tests/patcher_runner.h"

// One system call of a traced run.
struct SyscallPoint {
  std::string name;     // e.g. "write"
  uint32_t occurrence;  // 1 for the first call of `name` in the process, as strace's when= counts
  std::string path;     // the file behind the call's descriptor, empty for none
};

// Runs `patchPath` in `folder` under strace and returns every call of `syscalls`, in order.
std::vector<SyscallPoint> TraceSyscalls(const std::string& patchPath, const std::string& folder,
                                        const std::vector<std::string>& syscalls);

// Runs `patchPath` in `folder` under strace with `-e inject=<injection>` (e.g.
// "write:error=EIO:when=3"), killed after `timeoutSeconds` if it has not ended by then (the bound
// for any program of the tests: a traced run of a sanitizer build on a loaded machine is slow).
RunResult RunInjected(const std::string& patchPath, const std::string& folder,
                      const std::string& injection, int timeoutSeconds = kProgramBoundSeconds);

// The arguments that make strace run `patchPath` with `options` (quietly, and with the leak
// checker of a sanitizer build off: it cannot work under ptrace).
std::vector<std::string> StraceArguments(const std::vector<std::string>& options,
                                         const std::string& patchPath);

// The last component of `path`.
std::string BaseName(const std::string& path);

#endif  // LINKPATCH_TESTS_SYSCALL_TRACE_H_
