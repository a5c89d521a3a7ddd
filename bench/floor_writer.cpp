// The floors: minimal writers of the patcher's result, for the same byte ranges (the steps of
// floor.plan, see bench_folder.h), with no validation, no index parsing, no decoding, no console.
// Run in the data folder as `linkpatch_floor [--unjournalled] PLAN SIDE PATCH`.
//
// The undoable floor (the default) does what an install that can be taken back must do, and
// nothing more: it reads the bytes every step will replace and writes them to a journal
// ("floor.journal": each file's length, then per step its file, offset, length and old bytes),
// fdatasyncs it and fsyncs the folder; then it pwrites the payloads, fdatasyncs each changed file
// once, renames the journal to a receipt ("floor.receipt") and fsyncs the folder again.
//
// The unjournalled floor (--unjournalled) makes only the writes and flushes of the plan, in its
// order: a flush after each expanded copy and each index record, and one of every archive written
// at the end, as the patcher did before it kept a journal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_folder.h"

namespace {

constexpr uint32_t kPiece = 1u << 20;  // the copy piece, and the journal's write buffer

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

void ReadAll(int fd, uint8_t* data, size_t length, uint64_t offset) {
  while (length) {
    ssize_t got = pread(fd, data, length, static_cast<off_t>(offset));
    if (got <= 0) Fail("pread");
    data += got, length -= static_cast<size_t>(got), offset += static_cast<uint64_t>(got);
  }
}

void Copy(int from, uint64_t source, int to, uint64_t offset, uint32_t length,
          std::vector<uint8_t>* buffer) {
  for (uint32_t done = 0; done < length;) {
    uint32_t piece = std::min(length - done, kPiece);
    ReadAll(from, buffer->data(), piece, source + done);
    WriteAll(to, buffer->data(), piece, offset + done);
    done += piece;
  }
}

void Sync(int fd) {
  if (fdatasync(fd) != 0) Fail("fdatasync");
}

void SyncFolder() {
  int folder = open(".", O_RDONLY | O_DIRECTORY);
  if (folder < 0 || fsync(folder) != 0) Fail("fsync");
  close(folder);
}

// The journal, written in kPiece pieces at its end.
class Journal {
 public:
  Journal() : buffer_(kPiece) {
    fd_ = open("floor.journal", O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd_ < 0) Fail("open journal");
  }
  void Put(const void* bytes, size_t length) {
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    while (length) {
      size_t take = std::min(length, buffer_.size() - used_);
      memcpy(buffer_.data() + used_, in, take);
      used_ += take, in += take, length -= take;
      if (used_ == buffer_.size()) Drain();
    }
  }
  // The old bytes of [offset, offset + length) of `fd`, read straight into the buffer.
  void PutOld(int fd, uint64_t offset, uint64_t length) {
    while (length) {
      size_t take = static_cast<size_t>(std::min<uint64_t>(length, buffer_.size() - used_));
      ReadAll(fd, buffer_.data() + used_, take, offset);
      used_ += take, offset += take, length -= take;
      if (used_ == buffer_.size()) Drain();
    }
  }
  void Finish() {
    Drain();
    Sync(fd_);
    if (close(fd_) != 0) Fail("close journal");
  }

 private:
  void Drain() {
    WriteAll(fd_, buffer_.data(), used_, end_);
    end_ += used_;
    used_ = 0;
  }

  int fd_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint64_t end_ = 0;
};

void WriteStep(const FloorStep& step, int fd, int patch, int side, std::vector<uint8_t>* buffer,
               const std::vector<uint8_t>& zeros) {
  if (step.kind == 'P') Copy(patch, step.source, fd, step.offset, step.length, buffer);
  if (step.kind == 'S') Copy(side, step.source, fd, step.offset, step.length, buffer);
  if (step.kind == 'Z') WriteAll(fd, zeros.data(), step.length, step.offset);
}

void Undoable(const std::vector<FloorStep>& steps, const int* files, int patch, int side) {
  uint64_t lengths[kIndexFile + 1];
  for (uint32_t f = 0; f <= kIndexFile; ++f) {
    struct stat info;
    if (fstat(files[f], &info) != 0) Fail("fstat");
    lengths[f] = static_cast<uint64_t>(info.st_size);
  }
  Journal journal;
  journal.Put(lengths, sizeof lengths);
  bool changed[kIndexFile + 1] = {};
  for (const FloorStep& step : steps) {
    if (step.kind == 'F') continue;
    changed[step.file] = true;
    uint64_t end = std::min<uint64_t>(step.offset + step.length, lengths[step.file]);
    uint64_t old = end > step.offset ? end - step.offset : 0;
    uint64_t head[3] = {step.file, step.offset, old};
    journal.Put(head, sizeof head);
    journal.PutOld(files[step.file], step.offset, old);
  }
  journal.Finish();
  SyncFolder();
  std::vector<uint8_t> buffer(kPiece), zeros(kPiece);
  for (const FloorStep& step : steps) {
    if (step.kind != 'F') WriteStep(step, files[step.file], patch, side, &buffer, zeros);
  }
  for (uint32_t f = 0; f <= kIndexFile; ++f) {
    if (changed[f]) Sync(files[f]);
  }
  if (rename("floor.journal", "floor.receipt") != 0) Fail("rename");
  SyncFolder();
}

void Unjournalled(const std::vector<FloorStep>& steps, const int* files, int patch, int side) {
  std::vector<uint8_t> buffer(kPiece), zeros(kPiece);
  for (const FloorStep& step : steps) {
    int fd = files[step.file];
    WriteStep(step, fd, patch, side, &buffer, zeros);
    if (step.kind == 'F') Sync(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool unjournalled = argc == 5 && strcmp(argv[1], "--unjournalled") == 0;
  if (argc != 4 && !unjournalled) {
    fprintf(stderr, "usage: linkpatch_floor [--unjournalled] PLAN SIDE PATCH\n");
    return 2;
  }
  char** args = argv + (unjournalled ? 2 : 1);
  std::vector<FloorStep> steps = ReadFloorPlan(args[0]);
  int side = open(args[1], O_RDONLY), patch = open(args[2], O_RDONLY);
  if (side < 0 || patch < 0) Fail("open");
  int files[kIndexFile + 1];
  for (uint32_t f = 0; f <= kIndexFile; ++f) {
    files[f] = open(FloorFileName(f).c_str(), O_RDWR);
    if (files[f] < 0) Fail("open");
  }
  if (unjournalled)
    Unjournalled(steps, files, patch, side);
  else
    Undoable(steps, files, patch, side);
  return 0;
}
