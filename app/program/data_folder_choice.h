// Where the patcher looks for the game's data folder.
//
// A folder named on the command line is the data folder. Without one: the current folder; and
// when that holds no LINKDATA.idx but the patcher's own folder (the running executable's) does,
// that one, for a patch kept in the data folder but started from elsewhere (a shortcut, a file
// manager that starts programs in the user's home folder). When no folder looked in holds the
// index, the run is still made in the first one, and says "Can't open LINKDATA0.BIN" as ever; the
// hint on standard error then tells where the patcher looked and what to do.
#ifndef LINKPATCH_APP_DATA_FOLDER_CHOICE_H_
#define LINKPATCH_APP_DATA_FOLDER_CHOICE_H_

#include <string>
#include <vector>

class FileSystem;

enum class FolderChoice {
  kFound,       // `folder` holds LINKDATA.idx
  kNotFound,    // no folder looked in holds it
  kNotAFolder,  // the name given on the command line is not a folder
};

struct DataFolderChoice {
  FolderChoice result = FolderChoice::kNotFound;
  std::wstring folder;                 // the run's folder: empty for the current folder
  std::vector<std::wstring> lookedIn;  // the folders looked in, as messages name them
};

// Chooses between the folder `named` on the command line (empty when none was), the current
// folder (`currentFolder` is its full path, for messages; empty when unknown) and `ownFolder`,
// the folder of the running executable (empty when unknown).
DataFolderChoice ChooseDataFolder(FileSystem& files, const std::wstring& named,
                                  const std::wstring& currentFolder, const std::wstring& ownFolder);

// The folder part of `path`: everything before its last '/' or '\'; empty when there is none.
std::wstring FolderOfPath(const std::wstring& path);

// What standard error says for a choice that is not kFound, for the program file `program`:
// which folders were looked in and what to do. Lines end with "\n".
std::wstring DataFolderHint(const DataFolderChoice& choice, const std::wstring& program);

#endif  // LINKPATCH_APP_DATA_FOLDER_CHOICE_H_
