/*
 * Builds the names and paths of a data folder's five files. The paths all go through InFolder, so
 * the wide and UTF-8 forms differ only in converting the file name.
 */
#include "archive/folder_files.h"

#include "platform/utf8.h"

const wchar_t* const kArchiveBaseNames[kArchiveCount] = {L"LINKDATA0", L"LINKDATA1", L"LINKDATA2",
                                                         L"LINKDATA3"};

std::wstring ArchiveFileName(uint32_t archive) {
  // `archive` indexes the table unchecked and must be below kArchiveCount.
  return std::wstring(kArchiveBaseNames[archive]) + L".BIN";
}

std::vector<std::wstring> FolderFileNames() {
  std::vector<std::wstring> names;
  for (uint32_t a = 0; a < kArchiveCount; ++a) names.push_back(ArchiveFileName(a));
  // The index stays last, at position 4, after the archives at 0 to 3.
  names.push_back(kIndexFileName);
  return names;
}

std::wstring InFolder(const std::wstring& folder, const std::wstring& name) {
  // Without the test for an empty folder the result would start with a slash and point to the
  // root.
  return folder.empty() ? name : folder + L"/" + name;
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

std::wstring ArchivePath(const std::wstring& folder, uint32_t archive) {
  return InFolder(folder, ArchiveFileName(archive));
}

std::string ArchivePath(const std::string& folder, uint32_t archive) {
  return InFolder(folder, WideToUtf8(ArchiveFileName(archive)));
}

std::wstring DataFolderIndexPath(const std::wstring& folder) {
  return InFolder(folder, kIndexFileName);
}

std::string DataFolderIndexPath(const std::string& folder) {
  return InFolder(folder, WideToUtf8(kIndexFileName));
}

std::vector<std::string> FolderFilePaths(const std::string& folder) {
  std::vector<std::string> paths;
  for (const std::wstring& name : FolderFileNames())
    paths.push_back(InFolder(folder, WideToUtf8(name)));
  return paths;
}
