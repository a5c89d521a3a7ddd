/*
 * Gives the tests temporary folders, whole-file reads and writes that throw on failure, and the
 * write half of a file that runs out of room.
 */
#include "tests/platform_fixtures.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

std::string MakeTempFolder(const std::string& tag) {
  // Portable in place of mkdtemp(): the unit tests also run as a Windows program.
  static std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("linkpatch-" + tag + "-" + std::to_string(random() % 1000000));
    // False means the name is taken, so another number is tried; other errors throw.
    if (std::filesystem::create_directory(folder)) return folder.string();
  }
  throw std::runtime_error("cannot make a temporary folder");
}

void RemoveFolder(const std::string& path) {
  // With an error code remove_all() does not throw on a failed removal, so destructors can call
  // this.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

Bytes ReadTestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

void WriteTestFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Flushing brings out errors still hidden by buffering; a failed open shows here too.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void FillingFile::Write(const void* buffer, uint32_t count) {
  uint64_t position = base_->Seek(0, CFile::kCurrent);
  // With room 10 and position 8, writing 5 bytes stores 2 and throws, while writing 2 just fits.
  if (position + count > room_) {
    if (position < room_) base_->Write(buffer, static_cast<uint32_t>(room_ - position));
    throw CFileException(L"scratch file", CFileException::kWrite, L"No space left on device");
  }
  base_->Write(buffer, count);
}
