/*
 * Sets up temporary folders, small data folders and patch executables for the tests, which must
 * remove each folder themselves because nothing here keeps track of them.
 */
#include "tests/fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "archive/archive_file.h"
#include "platform/utf8.h"

std::string MakeTempFolder(const std::string& tag) {
  // Portable in place of mkdtemp(): the unit tests also run as a Windows program.
  static std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("linkpatch-" + tag + "-" + std::to_string(random() % 1000000));
    // create_directory returns false when the name is taken, so the check and the creation are one
    // step and a clash just draws another number; other failures throw.
    if (std::filesystem::create_directory(folder)) return folder.string();
  }
  throw std::runtime_error("cannot make a temporary folder");
}

void RemoveFolder(const std::string& path) {
  // Given an error code, remove_all reports failures there instead of throwing, so a missing or
  // busy folder cannot fail a test here.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

bool OpenSmallArchive(const std::string& dir, const std::vector<FolderEntry>& entries,
                      CZEPHFile_BIN_TQ4* archive) {
  DataFolder folder;
  folder.archives[0] = entries;
  // The other archives get one plain 8-byte entry each, so none is left without an entry.
  for (uint32_t a = 1; a < kArchiveCount; ++a)
    folder.archives[a] = {PlainEntry(PatternBytes(a, 8))};
  folder.Write(dir);
  return archive->Open(Utf8ToWide(ArchivePath(dir, 0)).c_str(),
                       CFile::kModeReadWrite | CFile::kShareExclusive);
}

void WritePatchExecutable(const std::string& stubPath, const std::string& outPath,
                          const Bytes& block) {
  Bytes bytes = ReadFileBytes(stubPath);
  bytes.insert(bytes.end(), block.begin(), block.end());
  // Not through the file class: the tests also place patches at paths it refuses.
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may fail only when flushed, and an earlier failure to open or write still shows
  // in the stream's state here.
  if (!out.flush()) throw std::runtime_error("cannot write " + outPath);
  std::filesystem::permissions(outPath,
                               std::filesystem::perms::owner_exec |
                                   std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
}
