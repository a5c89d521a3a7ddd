// What the libFuzzer targets share: a scratch folder of their own and a check that stops the run
// with a finding.
#ifndef LINKPATCH_FUZZ_FUZZ_SUPPORT_H_
#define LINKPATCH_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fixtures.h"

// A folder for this process's files, made on first use and kept for the whole run.
const std::string& ScratchFolder();
// The path of `name` in the scratch folder, written with `size` bytes of `data`.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);

// A broken promise of the code under test: printed, then abort() so that libFuzzer keeps the input.
[[noreturn]] void FuzzFailure(const char* condition, const char* file, int line);
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : FuzzFailure(#condition, __FILE__, __LINE__))

#endif  // LINKPATCH_FUZZ_FUZZ_SUPPORT_H_
