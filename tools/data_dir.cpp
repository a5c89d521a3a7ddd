/*
 * Builds the paths of a data folder's files and opens single archives for reading. Opening an
 * archive involves the index as well, so a failure is traced to the file that caused it before it
 * is reported.
 */
#include "tools/data_dir.h"

#include "app/patch_data.h"
#include "platform/file_system.h"
#include "platform/held_file.h"
#include "platform/utf8.h"
#include "tools/cli/tool_output.h"

std::string ArchivePath(const std::string& dataDir, uint32_t archive) {
  return dataDir + "/" + WideToUtf8(ArchiveFileName(archive));
}

std::string DataFolderIndexPath(const std::string& dataDir) {
  return dataDir + "/" + WideToUtf8(kIndexFileName);
}

std::vector<std::string> DataFolderInputs(const std::string& dataDir, const std::string& first) {
  std::vector<std::string> inputs = {first, DataFolderIndexPath(dataDir)};
  for (uint32_t a = 0; a < kArchiveCount; ++a) inputs.push_back(ArchivePath(dataDir, a));
  return inputs;
}

bool OpenArchiveReadOnly(const std::string& dataDir, uint32_t archive, CZEPHFile_BIN_TQ4* file,
                         std::string* refused, std::string* reason) {
  std::wstring path = Utf8ToWide(ArchivePath(dataDir, archive));
  CFileException error;
  // The open is wrapped in a lambda so that OpenWaitingWhileHeld can repeat it while the file is
  // held.
  auto open = [&](CFileException* failure) {
    return file->Open(path.c_str(), CFile::kModeRead | CFile::kShareDenyNone, failure);
  };
  if (OpenWaitingWhileHeld(open, &error)) return true;
  *refused = ArchivePath(dataDir, archive);
  // The archive object fails without a reason when the index has no section for it.
  if (error.OsText().empty()) {
    *reason = "the index beside it, LINKDATA.idx, has no section for it";
  } else {
    // The error carries the name of the file that failed; when that is not the archive's, the
    // index is to blame and is named instead.
    if (error.FileName() != FileNameOf(path)) *refused = DataFolderIndexPath(dataDir);
    *reason = OpenFailure(error, "cannot open it: ");
  }
  return false;
}
