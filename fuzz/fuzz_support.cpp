/*
 * Gives fuzz targets one scratch folder per process, files written into it by name, and a way to
 * abort on a failed check.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

const std::string& ScratchFolder() {
  // Initialized once; later calls return the same string.
  static const std::string folder = MakeTempFolder("fuzz");
  return folder;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = ScratchFolder() + "/" + name;
  WriteFileBytes(path, Bytes(data, data + size));
  return path;
}

void FuzzFailure(const char* condition, const char* file, int line) {
  fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  abort();
}
