/*
 * Settles which folder a run works in and words the message for when none will do. A folder named
 * by the caller is final, found or not; otherwise the current folder is tried, then the
 * executable's own, and the first to hold the index wins. The hint is built from the finished
 * choice alone and looks at no files.
 */
#include "app/program/data_folder_choice.h"

#include "archive/folder_files.h"
#include "platform/file_system.h"

namespace {

// Only a regular file counts: a folder that happens to be called LINKDATA.idx is no index.
bool HoldsIndex(FileSystem& files, const std::wstring& folder) {
  return files.GetInfo(DataFolderIndexPath(folder)).kind == FileKind::kRegular;
}

}  // namespace

DataFolderChoice ChooseDataFolder(FileSystem& files, const std::wstring& named,
                                  const std::wstring& currentFolder,
                                  const std::wstring& ownFolder) {
  DataFolderChoice choice;
  if (!named.empty()) {
    choice.folder = named;
    choice.lookedIn.push_back(named);
    // A missing path and a plain file both end as kNotAFolder; a real folder without the index
    // keeps the default kNotFound.
    if (files.GetInfo(named).kind != FileKind::kFolder)
      choice.result = FolderChoice::kNotAFolder;
    else if (HoldsIndex(files, named))
      choice.result = FolderChoice::kFound;
    return choice;
  }
  choice.lookedIn.push_back(currentFolder.empty() ? L"the current folder" : currentFolder);
  // The look goes by relative name, not through currentFolder, so it works even when that path is
  // unknown; folder stays empty on a hit.
  if (HoldsIndex(files, L"")) {
    choice.result = FolderChoice::kFound;
    return choice;
  }
  // The same folder by another name is looked in twice, which costs one look and says nothing
  // untrue.
  if (ownFolder.empty() || ownFolder == currentFolder) return choice;
  choice.lookedIn.push_back(ownFolder);
  if (HoldsIndex(files, ownFolder)) {
    choice.result = FolderChoice::kFound;
    choice.folder = ownFolder;
  }
  return choice;
}

std::wstring FolderOfPath(const std::wstring& path) {
  size_t slash = path.find_last_of(L"/\\");
  if (slash == std::wstring::npos) return L"";
  // The root keeps its separator: the folder of "/patch" is "/", not "".
  return path.substr(0, slash == 0 ? 1 : slash);
}

std::wstring DataFolderHint(const DataFolderChoice& choice, const std::wstring& program) {
  std::wstring hint = program + L": ";
  if (choice.result == FolderChoice::kNotAFolder) {
    hint += L"\"" + choice.folder + L"\" is not a folder\n";
  } else {
    hint += L"no " + std::wstring(kIndexFileName) + L" in ";
    // Two folders A and B read "in A nor in B".
    for (size_t i = 0; i < choice.lookedIn.size(); ++i) {
      if (i > 0) hint += L" nor in ";
      hint += choice.lookedIn[i];
    }
    hint += L"\n";
  }
  hint +=
      L"Start the patch in the game's data folder (the one with LINKDATA.idx), drop that\n"
      L"folder onto the patch, or name it: " +
      program + L" DATA_FOLDER\n";
  return hint;
}
