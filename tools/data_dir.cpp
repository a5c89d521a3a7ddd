#include "tools/data_dir.h"

#include "app/patch_data.h"
#include "platform/utf8.h"
#include "tools/tool_output.h"

std::string ArchivePath(const std::string& dataDir, uint32_t archive) {
  return dataDir + "/" + WideToUtf8(ArchiveFileName(archive));
}

bool OpenArchiveReadOnly(const std::string& dataDir, uint32_t archive, CZEPHFile_BIN_TQ4* file,
                         std::string* reason) {
  CFileException error;
  std::wstring path = Utf8ToWide(ArchivePath(dataDir, archive));
  if (file->Open(path.c_str(), CFile::kModeRead | CFile::kShareDenyNone, &error)) return true;
  // The archive object fails without a reason when the index is the trouble.
  *reason = file->IsOpen() || error.OsText().empty()
                ? "cannot open it, or LINKDATA.idx beside it, or the index has no section for it"
                : "cannot open it: " + WideToUtf8(error.OsText());
  return false;
}
