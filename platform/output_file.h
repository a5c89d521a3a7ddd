// A file a program writes for the user (a command's -o OUT), on a file system (file_system.h).
//
// The bytes go to a temporary file beside OUT, which replaces OUT only once it is complete:
// flushed, closed with its result checked, given its mode, renamed over OUT, and the folder
// flushed. A failure or a crash leaves either the old OUT or the whole new one, never a part of
// it. The temporary file's name is OUT's with ".partial-" and a number, taken by creating the
// file exclusively (kModeCreateNew), so that no other file is ever written or removed in its
// place; it is removed when the OutputFile is destroyed uncommitted, at exit, and when the program
// is interrupted (RemoveAtExit). A crash may leave it behind.
//
// Refused before anything is written: an OUT that exists and is not a regular file (a folder, a
// device, a FIFO, a socket), and an OUT that is the same file as one of the command's inputs
// (IsSameFile: same device and inode, whatever the names). A symbolic link to a regular file is
// followed: the file it names is replaced and the link stays.
//
// Paths and reasons are in UTF-8, as a command line gives and prints them.
#ifndef LINKPATCH_PLATFORM_OUTPUT_FILE_H_
#define LINKPATCH_PLATFORM_OUTPUT_FILE_H_

#include <cstdint>
#include <string>

#include "platform/file.h"

class FileSystem;

// False with `reason` when `path` exists and is not a regular file: what Create refuses first,
// for a command to ask before it does long work for that output.
bool CheckOutputPath(FileSystem& fileSystem, const std::string& path, std::string* reason);
// False with the folder in `folder` when the folder `path` would be written in is missing or no
// folder, for a command that writes several files to refuse before it writes any.
bool OutputFolderExists(FileSystem& fileSystem, const std::string& path, std::string* folder);

class OutputFile {
 public:
  // Writes through `fileSystem`, which must outlive the OutputFile.
  explicit OutputFile(FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless Commit succeeded.
  ~OutputFile();

  // Checks `path` and creates the temporary file. False with `reason` when OUT may not be
  // written or the temporary file cannot be created there.
  bool Create(const std::string& path, std::string* reason);
  // False with `reason` when `input` is the same file as OUT. Asked of every input before
  // anything is written.
  bool Admits(const std::string& input, std::string* reason) const;
  // Errors throw CFileException naming OUT as the user gave it.
  void Write(const void* bytes, uint32_t count);
  // Puts the file in OUT's place, executable when asked. Errors throw CFileException naming OUT,
  // as a failed write (kWrite) or, for the flushes, a failed flush (kFlush).
  void Commit(bool executable);

 private:
  // Runs `step`; a CFileException from it is thrown again naming OUT instead of the temporary.
  template <typename Step>
  void AsOut(Step step);
  void Remove();

  FileSystem& fileSystem_;
  std::string path_;  // OUT as the user gave it
  bool exists_ = false;
  std::wstring target_, temporary_;
  CFile file_;
};

#endif  // LINKPATCH_PLATFORM_OUTPUT_FILE_H_
