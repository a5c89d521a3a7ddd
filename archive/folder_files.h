// The files of a data folder: the four archives LINKDATA0.BIN .. LINKDATA3.BIN and the index
// LINKDATA.idx beside them (layout in index_entry.h), by name and by path.
//
// A folder is named by its path as given, "" for the current folder; a file in it is that path,
// a slash and the file's name, or the name alone in the current folder. Paths are wide, as the
// file system takes them, or UTF-8, as a command line gives them; both follow the same rule.
#ifndef LINKPATCH_ARCHIVE_FOLDER_FILES_H_
#define LINKPATCH_ARCHIVE_FOLDER_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kArchiveCount = 4;

// "LINKDATA0" .. "LINKDATA3" by archive number, the names the run prints.
extern const wchar_t* const kArchiveBaseNames[kArchiveCount];
// An archive's file, its base name + ".BIN": "LINKDATA2.BIN".
std::wstring ArchiveFileName(uint32_t archive);
// The index file beside the archives. The archive object finds it from an archive's name (see
// archive_file.h); this is the name everyone else uses.
constexpr wchar_t kIndexFileName[] = L"LINKDATA.idx";
// The five files: the archives in their order, then the index.
std::vector<std::wstring> FolderFileNames();

// The path of the file `name` in `folder`.
std::wstring InFolder(const std::wstring& folder, const std::wstring& name);
std::string InFolder(const std::string& folder, const std::string& name);
// "FOLDER/LINKDATA<archive>.BIN".
std::wstring ArchivePath(const std::wstring& folder, uint32_t archive);
std::string ArchivePath(const std::string& folder, uint32_t archive);
// "FOLDER/LINKDATA.idx".
std::wstring DataFolderIndexPath(const std::wstring& folder);
std::string DataFolderIndexPath(const std::string& folder);
// The five files' paths in `folder`, in FolderFileNames' order.
std::vector<std::string> FolderFilePaths(const std::string& folder);

#endif  // LINKPATCH_ARCHIVE_FOLDER_FILES_H_
