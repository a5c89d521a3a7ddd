// The floor: a minimal in-place writer that makes exactly the patcher's writes and flushes (the
// steps of floor.plan, see bench_folder.h, ending with a flush of every archive written) and
// nothing else: no validation, no index parsing, no decoding, no console. Run in the data folder as
// `linkpatch_floor PLAN SIDE PATCH`.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/bench_folder.h"

namespace {

constexpr uint32_t kPiece = 1u << 20;  // the patcher's copy piece

void Fail(const char* what) {
  perror(what);
  _exit(1);
}

void WriteAll(int fd, const uint8_t* data, size_t length, uint64_t offset) {
  while (length) {
    ssize_t put = pwrite(fd, data, length, static_cast<off_t>(offset));
    if (put <= 0) Fail("pwrite");
    data += put, length -= static_cast<size_t>(put), offset += static_cast<uint64_t>(put);
  }
}

void Copy(int from, uint64_t source, int to, uint64_t offset, uint32_t length,
          std::vector<uint8_t>* buffer) {
  for (uint32_t done = 0; done < length;) {
    uint32_t piece = std::min(length - done, kPiece);
    if (pread(from, buffer->data(), piece, static_cast<off_t>(source + done)) != piece)
      Fail("pread");
    WriteAll(to, buffer->data(), piece, offset + done);
    done += piece;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: linkpatch_floor PLAN SIDE PATCH\n");
    return 2;
  }
  std::vector<FloorStep> steps = ReadFloorPlan(argv[1]);
  int side = open(argv[2], O_RDONLY), patch = open(argv[3], O_RDONLY);
  if (side < 0 || patch < 0) Fail("open");
  int files[kIndexFile + 1];
  for (uint32_t f = 0; f <= kIndexFile; ++f) {
    files[f] = open(FloorFileName(f).c_str(), O_RDWR);
    if (files[f] < 0) Fail("open");
  }
  std::vector<uint8_t> buffer(kPiece), zeros(kPiece);
  for (const FloorStep& step : steps) {
    int fd = files[step.file];
    if (step.kind == 'P') Copy(patch, step.source, fd, step.offset, step.length, &buffer);
    if (step.kind == 'S') Copy(side, step.source, fd, step.offset, step.length, &buffer);
    if (step.kind == 'Z') WriteAll(fd, zeros.data(), step.length, step.offset);
    if (step.kind == 'F' && fdatasync(fd) != 0) Fail("fdatasync");
  }
  return 0;
}
