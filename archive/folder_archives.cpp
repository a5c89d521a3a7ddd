/*
 * Opens one or all four archives of a data folder and turns a failure into a path and a reason.
 * Each open goes through OpenWaitingWhileHeld, and the four-archive form passes the index read by
 * archive 0 on to the others.
 */
#include "archive/folder_archives.h"

#include "platform/file_system.h"
#include "platform/held_file.h"

namespace {

std::wstring ReasonOf(const CFileException& error) {
  // The archive object fails without a reason when the index has no section for the archive.
  if (error.OsText().empty()) return L"the index beside it, LINKDATA.idx, has no section for it";
  if (error.OsText() == kNotRegularFileText) return kNotRegularFileText;
  return L"cannot open it: " + error.OsText();
}

}  // namespace

bool OpenFolderArchive(FileSystem& fileSystem, const std::wstring& folder, uint32_t archive,
                       unsigned flags, CZEPHFile_BIN_TQ4* file, ArchiveOpenFailure* failure,
                       std::shared_ptr<const IndexImage> index) {
  std::wstring path = ArchivePath(folder, archive);
  CFileException error;
  auto open = [&](CFileException* attempt) {
    return file->Open(fileSystem, path.c_str(), flags, index, attempt);
  };
  if (OpenWaitingWhileHeld(open, &error)) return true;
  if (failure) {
    // This local hides the parameter of the same name. An empty system text means a missing
    // section and is blamed on the archive; otherwise a reported name other than the archive's own
    // means that the index was refused.
    bool index = !error.OsText().empty() && error.FileName() != FileNameOf(path);
    failure->path = index ? DataFolderIndexPath(folder) : path;
    failure->reason = ReasonOf(error);
    failure->error = error;
  }
  return false;
}

EntryCounts FolderArchives::Counts() const {
  EntryCounts counts;
  for (uint32_t a = 0; a < kArchiveCount; ++a) counts[a] = archives[a].GetEntryCount();
  return counts;
}

bool OpenFolderArchives(FileSystem& fileSystem, const std::wstring& folder,
                        FolderArchives* archives, ArchiveOpenFailure* failure) {
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    if (!OpenFolderArchive(fileSystem, folder, a, CFile::kModeRead | CFile::kShareDenyNone,
                           &archives->archives[a], failure,
                           a == 0 ? nullptr : archives->archives[0].SharedIndex()))
      return false;
  }
  // Dropped only after the last open, since archives 1 to 3 take the index from archive 0.
  for (CZEPHFile_BIN_TQ4& archive : archives->archives) archive.ForgetSharedIndex();
  return true;
}
