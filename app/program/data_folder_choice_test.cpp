/*
 * Checks the folder choice, the path splitting and the hint text against an in-memory file system,
 * so no real folder is touched. The choice runs through a table: each row says which of two
 * folders hold the index, what the caller passes in, and the result, folder and list of looked-in
 * folders that must come out. The splitting is checked by a smaller table, and the hint by whole
 * strings, so a change to its wording must be made here too.
 */
#include "app/program/data_folder_choice.h"

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"
#include "platform/utf8.h"

namespace {

// MakeFiles puts nothing under this path. A choice that looked for the index through it instead of
// by relative name would miss it and fail the first row, where the current folder must win.
const wchar_t kCurrent[] = L"/home/player/Downloads";
const wchar_t kOwn[] = L"/games/data";

// The current folder's files are under relative names, as the run opens them; the patcher's own
// folder and any other one under absolute names.
struct Folders {
  bool currentHoldsIndex;
  bool ownHoldsIndex;
};

// Files are empty because the choice asks only what kind of thing a path is, never what it
// contains. The entries under /other, /empty and /odd are the same for every row and serve the
// rows that name a folder.
MemoryFileSystem MakeFiles(Folders folders) {
  MemoryFileSystem files;
  files.SetFile(L"patch.exe", {});
  if (folders.currentHoldsIndex) files.SetFile(L"LINKDATA.idx", {});
  files.SetFile(std::wstring(kOwn) + L"/patch.exe", {});
  if (folders.ownHoldsIndex) files.SetFile(std::wstring(kOwn) + L"/LINKDATA.idx", {});
  files.SetFile(L"/other/LINKDATA.idx", {});
  files.AddFolder(L"/empty");
  files.AddFolder(L"/odd/LINKDATA.idx");  // a folder by the index's name holds no index
  files.AddFolder(L"/odd");
  return files;
}

// Turns a result into words so that a failed row prints "not found" rather than a bare enum value.
// The final return is reached only by a value outside the enum.
const char* Name(FolderChoice result) {
  switch (result) {
    case FolderChoice::kFound:
      return "found";
    case FolderChoice::kNotFound:
      return "not found";
    case FolderChoice::kNotAFolder:
      return "not a folder";
  }
  return "?";
}

// The rows that name a folder set both flags true, so falling back to the current or own folder
// after a bad name would show up as a wrong kFound. The lookedIn lists also fix the order of the
// looks, and that a hit ends them: the first row lists kCurrent alone although the own folder
// holds the index too.
TEST(DataFolderChoiceTest, NamedFolderElseCurrentElseOwn) {
  struct Case {
    const char* name;
    Folders folders;
    std::wstring named, current, own;
    FolderChoice result;
    std::wstring folder;
    std::vector<std::wstring> lookedIn;
  } cases[] = {
      {"the current folder first",
       {true, true},
       L"",
       kCurrent,
       kOwn,
       FolderChoice::kFound,
       L"",
       {kCurrent}},
      {"the own folder when only it holds the index",
       {false, true},
       L"",
       kCurrent,
       kOwn,
       FolderChoice::kFound,
       kOwn,
       {kCurrent, kOwn}},
      {"neither",
       {false, false},
       L"",
       kCurrent,
       kOwn,
       FolderChoice::kNotFound,
       L"",
       {kCurrent, kOwn}},
      {"own folder unknown",
       {false, true},
       L"",
       kCurrent,
       L"",
       FolderChoice::kNotFound,
       L"",
       {kCurrent}},
      {"own folder is the current one",
       {false, false},
       L"",
       kOwn,
       kOwn,
       FolderChoice::kNotFound,
       L"",
       {kOwn}},
      {"current folder unknown",
       {false, false},
       L"",
       L"",
       kOwn,
       FolderChoice::kNotFound,
       L"",
       {L"the current folder", kOwn}},
      {"named, holding the index",
       {true, true},
       L"/other",
       kCurrent,
       kOwn,
       FolderChoice::kFound,
       L"/other",
       {L"/other"}},
      {"named wins over both",
       {true, true},
       L"/empty",
       kCurrent,
       kOwn,
       FolderChoice::kNotFound,
       L"/empty",
       {L"/empty"}},
      {"named, a folder in place of the index",
       {true, true},
       L"/odd",
       kCurrent,
       kOwn,
       FolderChoice::kNotFound,
       L"/odd",
       {L"/odd"}},
      {"named, a file",
       {true, true},
       L"patch.exe",
       kCurrent,
       kOwn,
       FolderChoice::kNotAFolder,
       L"patch.exe",
       {L"patch.exe"}},
      {"named, nothing",
       {true, true},
       L"/missing",
       kCurrent,
       kOwn,
       FolderChoice::kNotAFolder,
       L"/missing",
       {L"/missing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files = MakeFiles(c.folders);
    // The file system is built anew for each row, so no row sees another's files.
    DataFolderChoice choice = ChooseDataFolder(files, c.named, c.current, c.own);
    EXPECT_STREQ(Name(choice.result), Name(c.result));
    EXPECT_EQ(choice.folder, c.folder);
    EXPECT_EQ(choice.lookedIn, c.lookedIn);
  }
}

// Covers a path with no separator and an empty one, which both give an empty folder, and a root,
// where cutting at the slash alone would turn "/patch" into "" and so into the current folder.
TEST(DataFolderChoiceTest, FolderOfPathKeepsRootsAndTakesBothSeparators) {
  struct Case {
    std::wstring path, folder;
  } cases[] = {
      {L"/games/data/patch", L"/games/data"},
      {L"Z:\\games\\data\\patch.exe", L"Z:\\games\\data"},
      {L"C:/games/patch.exe", L"C:/games"},
      {L"/patch", L"/"},
      {L"patch", L""},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderOfPath(c.path), c.folder) << WideToUtf8(c.path);
}

TEST(DataFolderChoiceTest, HintSaysWhereItLookedAndWhatToDo) {
  const std::wstring advice =
      L"Start the patch in the game's data folder (the one with LINKDATA.idx), drop that\n"
      L"folder onto the patch, or name it: MyMod.exe DATA_FOLDER\n";
  // The braces fill result, folder and lookedIn in the order the struct declares them.
  DataFolderChoice both{FolderChoice::kNotFound, L"", {kCurrent, kOwn}};
  EXPECT_EQ(DataFolderHint(both, L"MyMod.exe"),
            L"MyMod.exe: no LINKDATA.idx in /home/player/Downloads nor in /games/data\n" + advice);
  // One folder looked in: the line must carry no "nor in".
  DataFolderChoice named{FolderChoice::kNotFound, L"/empty", {L"/empty"}};
  EXPECT_EQ(DataFolderHint(named, L"MyMod.exe"),
            L"MyMod.exe: no LINKDATA.idx in /empty\n" + advice);
  // For kNotAFolder the name comes from folder, in quotes, and the index is not mentioned before
  // the shared advice.
  DataFolderChoice file{FolderChoice::kNotAFolder, L"notes.txt", {L"notes.txt"}};
  EXPECT_EQ(DataFolderHint(file, L"MyMod.exe"),
            L"MyMod.exe: \"notes.txt\" is not a folder\n" + advice);
}

}  // namespace
