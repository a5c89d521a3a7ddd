#include "tests/fault_sweep.h"

#include <algorithm>

namespace {

bool IsOf(const SyscallPoint& point, const SweepPart& part) {
  return std::find(part.calls.begin(), part.calls.end(), point.name) != part.calls.end();
}

// Whether the point at `at` of `count` points of a kind is in the sample, `firstWrite` being the
// first of them that comes at or after the run's first write.
bool InSample(size_t at, size_t count, size_t firstWrite) {
  size_t from = firstWrite < kSampleAround ? 0 : firstWrite - kSampleAround;
  return at == 0 || at + 1 == count || at % kSampleStride == 0 ||
         (at >= from && at <= firstWrite + kSampleAround);
}

}  // namespace

std::vector<SweepPart> SweepParts(const std::string& kind, const std::vector<std::string>& calls,
                                  uint32_t shards, size_t atLeast) {
  std::vector<SweepPart> parts;
  for (uint32_t shard = 0; shard < shards; ++shard)
    parts.push_back({kind, calls, shard, shards, atLeast});
  return parts;
}

std::vector<SweepPart> operator+(std::vector<SweepPart> first,
                                 const std::vector<SweepPart>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::string SweepPartName(const ::testing::TestParamInfo<SweepPart>& info) {
  const SweepPart& part = info.param;
  if (part.shards == 1) return part.kind;
  return part.kind + "_" + std::to_string(part.shard + 1) + "of" + std::to_string(part.shards);
}

void PrintTo(const SweepPart& part, std::ostream* out) {
  *out << SweepPartName(::testing::TestParamInfo<SweepPart>(part, 0));
}

size_t KindPoints(const std::vector<SyscallPoint>& traced, const SweepPart& part) {
  return static_cast<size_t>(std::count_if(traced.begin(), traced.end(),
                                           [&](const SyscallPoint& p) { return IsOf(p, part); }));
}

std::vector<SyscallPoint> SweepPoints(const std::vector<SyscallPoint>& traced,
                                      const SweepPart& part) {
  std::vector<SyscallPoint> kind;
  size_t firstWrite = SIZE_MAX;
  for (const SyscallPoint& point : traced) {
    if (firstWrite == SIZE_MAX && (point.name == "write" || point.name == "pwrite64"))
      firstWrite = kind.size();
    if (IsOf(point, part)) kind.push_back(point);
  }
  std::vector<SyscallPoint> points;
  size_t taken = 0;
  for (size_t at = 0; at < kind.size(); ++at) {
    if (kSampledSweeps && !InSample(at, kind.size(), firstWrite)) continue;
    if (taken++ % part.shards == part.shard) points.push_back(kind[at]);
  }
  return points;
}
