#include "tools/patch_writer.h"

#include <filesystem>
#include <random>

#include "platform/app.h"
#include "platform/file.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;

std::string DefaultStubPath() {
  fs::path folder = fs::path(WideToUtf8(GetAppModulePath())).parent_path();
  for (const char* name : {"linkpatch", "linkpatch.exe"}) {
    std::error_code ignored;
    if (fs::is_regular_file(folder / name, ignored)) return (folder / name).string();
  }
  return "";
}

std::optional<Bytes> ReadStub(const std::string& path, std::string* reason) {
  CFile stub;
  CFileException error;
  if (!stub.Open(Utf8ToWide(path).c_str(), CFile::kModeRead | CFile::kShareDenyNone, &error)) {
    *reason = "cannot open the stub: " + WideToUtf8(error.OsText());
    return std::nullopt;
  }
  PatchTrailer trailer;
  std::vector<PatchRecord> records;
  if (ReadPatchBlock(stub, &trailer, &records) != PatchBlockStatus::kNoSignature) {
    *reason = "the stub already carries a patch block; use the patcher without patch data";
    return std::nullopt;
  }
  stub.Close();
  return ReadFileBytes(path);
}

namespace {

// A name beside `outPath` that nothing else uses.
fs::path TemporaryName(const fs::path& outPath) {
  std::random_device random;
  for (;;) {
    fs::path candidate = outPath;
    candidate += ".partial-" + std::to_string(random() % 1000000);
    std::error_code ignored;
    if (!fs::exists(candidate, ignored)) return candidate;
  }
}

}  // namespace

bool WritePatchExecutableFile(const Bytes& stub, LayoutType layoutType,
                              const std::vector<PayloadRecord>& records, const std::string& outPath,
                              std::string* reason, const std::vector<RecordStates>* states) {
  if (!PatchBlockFits(stub.size(), PayloadBytes(records))) {
    *reason = "the patch would be 4 GiB or more; its offsets are 32-bit";
    return false;
  }
  Bytes bytes = stub;
  Bytes block = BuildCheckedPatchBlock(stub.size(), layoutType, records, states);
  bytes.insert(bytes.end(), block.begin(), block.end());

  fs::path temporary = TemporaryName(outPath);
  try {
    WriteFileBytes(temporary.string(), bytes);
    fs::permissions(temporary, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    fs::rename(temporary, outPath);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
  return true;
}
