#include "tests/fixtures.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

void WritePatchExecutable(const std::string& stubPath, const std::string& outPath,
                          const Bytes& block) {
  Bytes bytes = ReadFileBytes(stubPath);
  bytes.insert(bytes.end(), block.begin(), block.end());
  // Not through the file class: the tests also place patches at paths it refuses.
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + outPath);
  std::filesystem::permissions(outPath,
                               std::filesystem::perms::owner_exec |
                                   std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
}
