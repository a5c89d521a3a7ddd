// Opening the archives of a data folder: archive objects (archive_file.h) for LINKDATA0..3.BIN,
// each with its section of LINKDATA.idx, waiting a moment for a file that another program holds
// (held_file.h), and saying which file refused and why when one cannot be opened.
#ifndef LINKPATCH_ARCHIVE_FOLDER_ARCHIVES_H_
#define LINKPATCH_ARCHIVE_FOLDER_ARCHIVES_H_

#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive_file.h"
#include "archive/folder_layout.h"

class FileSystem;

// Why an archive of a data folder could not be opened.
struct ArchiveOpenFailure {
  // The file refused: the archive, or the index beside it.
  std::wstring path;
  // Why, in words: "the index beside it, LINKDATA.idx, has no section for it", "not a regular
  // file", or "cannot open it: " and the system's own words.
  std::wstring reason;
  // The failure as the archive object reported it: empty when the index opened but has no section
  // for the archive.
  CFileException error;
};

// Opens archive `archive` of `folder` on `fileSystem` into `file` with `flags`, trying again while
// another program holds the archive or the index for a moment. False on failure, with `failure`
// (when given) filled in. `index`: the index as another archive of the folder read it
// (CZEPHFile_BIN_TQ4::SharedIndex), when nothing has written it since, so that it is not read
// again.
bool OpenFolderArchive(FileSystem& fileSystem, const std::wstring& folder, uint32_t archive,
                       unsigned flags, CZEPHFile_BIN_TQ4* file, ArchiveOpenFailure* failure,
                       std::shared_ptr<const IndexImage> index = nullptr);

// A data folder's four archives, open together.
struct FolderArchives {
  CZEPHFile_BIN_TQ4 archives[kArchiveCount];

  // Their sections' entry counts.
  EntryCounts Counts() const;
};

// Opens the four archives of `folder` for reading, shared: the archives with anyone, the index
// with other readers only, so that nothing changes it while it is read. The index is read once,
// by the first, and shared by the others. False at the first that
// cannot be opened, with `failure` (when given) filled in.
bool OpenFolderArchives(FileSystem& fileSystem, const std::wstring& folder,
                        FolderArchives* archives, ArchiveOpenFailure* failure);

#endif  // LINKPATCH_ARCHIVE_FOLDER_ARCHIVES_H_
