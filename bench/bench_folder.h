// The benchmark's data: a large data folder with the base layout's entry counts, a patch for it,
// and the plan of the floor writer (every write and flush the patcher is expected to make).
//
// Files generated into a benchmark folder:
//   pristine/      LINKDATA0..3.BIN and LINKDATA.idx as they are before patching
//   patch.exe      the patcher stub with the patch block appended
//   checked.exe    the same patch with a check section made against pristine/
//   empty.exe      the stub with a patch block of no records
//   floor.side     the bytes the patcher computes itself: expanded copies and index records
//   floor.plan     one step a line, in the patcher's order (see FloorStep)
//   bytes-N.exe    for each N of BenchShape::byteRecords: N one-byte records (kind 3) on plain
//                  entries, in the order of the entries and of the bytes in each
//   floor-N.plan, floor-N.side   its floor's plan
#ifndef LINKPATCH_BENCH_BENCH_FOLDER_H_
#define LINKPATCH_BENCH_BENCH_FOLDER_H_

#include <cstdint>
#include <string>
#include <vector>

struct BenchShape {
  double gib = 1.0;                 // all four archives together
  uint32_t entryRecords = 200;      // whole-entry records, 4 to 256 KiB each
  uint32_t motionRecords = 50;      // motion records, each on a compressed container
  uint32_t motionContainers = 300;  // compressed motion containers in the folder
  uint32_t seed = 1;
  std::vector<uint32_t> byteRecords = {1000, 10000, 100000};  // the patches of one-byte records
};

// bytes-N.exe and the floor plan of it in `dir`.
std::string BytePatchName(uint32_t records);
std::string ByteFloorPlan(const std::string& dir, uint32_t records);
std::string ByteFloorSide(const std::string& dir, uint32_t records);

// One step of the floor writer. Files: 0..3 the archives, 4 the index.
//   P file offset source length   write `length` patch bytes from `source` at `offset`
//   S file offset source length   the same from floor.side
//   Z file offset length          write `length` zero bytes at `offset`
//   F file                        fdatasync the file
struct FloorStep {
  char kind = 'P';
  uint32_t file = 0;
  uint64_t offset = 0;
  uint64_t source = 0;
  uint32_t length = 0;
};

constexpr uint32_t kIndexFile = 4;

std::string FloorFileName(uint32_t file);
std::vector<FloorStep> ReadFloorPlan(const std::string& path);

struct BenchSummary {
  uint64_t archiveBytes = 0;
  uint64_t payloadBytes = 0;
  uint32_t records = 0;
  uint32_t expansions = 0;
};

// Generates the files above into `dir` (which must exist), appending to the stub at `stubPath`.
// Throws std::runtime_error when a file cannot be written.
BenchSummary GenerateBench(const BenchShape& shape, const std::string& stubPath,
                           const std::string& dir);

#endif  // LINKPATCH_BENCH_BENCH_FOLDER_H_
