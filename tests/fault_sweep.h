// A fault sweep (a failure injected at every call of some kinds that a clean run makes) split
// into many tests: each kind its own, a long kind in shards, so that `ctest -j` runs them side
// by side and a failure's name says which calls it was among. A shard takes every n-th point of
// its kind, so the shards of a kind take about as long.
//
// Under the sanitizers (LINKPATCH_SANITIZED_BUILD) a sweep runs a fixed sample of its points:
// the first and the last of each kind, the kSampleAround points on either side of the run's
// first write to the data folder, and every kSampleStride-th point besides. The native and the
// Windows builds run every point.
#ifndef LINKPATCH_TESTS_FAULT_SWEEP_H_
#define LINKPATCH_TESTS_FAULT_SWEEP_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/syscall_trace.h"

#ifdef LINKPATCH_SANITIZED_BUILD
constexpr bool kSampledSweeps = true;
#else
constexpr bool kSampledSweeps = false;
#endif
constexpr size_t kSampleAround = 3;
constexpr size_t kSampleStride = 8;

// One test of a sweep: the calls it fails and which shard of them.
struct SweepPart {
  std::string kind;                // its name: a call ("lseek") or a group ("size_query")
  std::vector<std::string> calls;  // the calls of that kind
  uint32_t shard = 0;              // 0 .. shards - 1
  uint32_t shards = 1;
  size_t atLeast = 0;  // the fewest calls of the kind a clean run makes
};

// The `shards` parts of one kind.
std::vector<SweepPart> SweepParts(const std::string& kind, const std::vector<std::string>& calls,
                                  uint32_t shards, size_t atLeast);
// `first` followed by `second`, for the parts of several kinds in one instantiation.
std::vector<SweepPart> operator+(std::vector<SweepPart> first,
                                 const std::vector<SweepPart>& second);

// How GoogleTest shows a part in a test's list: its name, as below.
void PrintTo(const SweepPart& part, std::ostream* out);

// The test's name: the kind, and the shard when there are several ("lseek_2of6").
std::string SweepPartName(const ::testing::TestParamInfo<SweepPart>& info);

// The points of `traced` (a clean run's calls in order, with at least the writes among them)
// that `part` runs: those of its calls, sampled under the sanitizers, then its shard's.
std::vector<SyscallPoint> SweepPoints(const std::vector<SyscallPoint>& traced,
                                      const SweepPart& part);

// The points of `traced` that are of `part`'s calls, all of them: what the whole kind covers.
size_t KindPoints(const std::vector<SyscallPoint>& traced, const SweepPart& part);

#endif  // LINKPATCH_TESTS_FAULT_SWEEP_H_
