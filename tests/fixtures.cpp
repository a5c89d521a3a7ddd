#include "tests/fixtures.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "archive/archive_file.h"
#include "platform/utf8.h"

std::string MakeTempFolder(const std::string& tag) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("linkpatch-" + tag + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void RemoveFolder(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

bool OpenSmallArchive(const std::string& dir, const std::vector<FolderEntry>& entries,
                      CZEPHFile_BIN_TQ4* archive) {
  DataFolder folder;
  folder.archives[0] = entries;
  for (uint32_t a = 1; a < kArchiveCount; ++a)
    folder.archives[a] = {PlainEntry(PatternBytes(a, 8))};
  folder.Write(dir);
  return archive->Open(Utf8ToWide(dir + "/LINKDATA0.BIN").c_str(),
                       CFile::kModeReadWrite | CFile::kShareExclusive);
}

void WritePatchExecutable(const std::string& stubPath, const std::string& outPath,
                          const Bytes& block) {
  Bytes bytes = ReadFileBytes(stubPath);
  bytes.insert(bytes.end(), block.begin(), block.end());
  WriteFileBytes(outPath, bytes);
  chmod(outPath.c_str(), 0755);
}
