// The file a command writes for the user (its -o OUT).
//
// The bytes go to a temporary file in OUT's folder, which replaces OUT only once it is complete:
// flushed, closed with its result checked, renamed over OUT, and the folder flushed. A failure or
// a crash leaves either the old OUT or the whole new one, never a part of it.
//
// Refused before anything is written: an OUT that exists and is not a regular file (a folder, a
// device, a FIFO, a socket), and an OUT that is the same file as one of the command's inputs
// (same device and inode, whatever the names). A symbolic link to a regular file is followed: the
// file it names is replaced and the link stays.
#ifndef LINKPATCH_TOOLS_OUTPUT_FILE_H_
#define LINKPATCH_TOOLS_OUTPUT_FILE_H_

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/file.h"

// False with `reason` when `path` exists and is not a regular file: what Create refuses first,
// for a command to ask before it does long work for that output.
bool CheckOutputPath(const std::string& path, std::string* reason);
// False with the folder in `folder` when the folder `path` would be written in is missing or no
// folder, for a command that writes several files to refuse before it writes any.
bool OutputFolderExists(const std::string& path, std::string* folder);

class OutputFile {
 public:
  OutputFile() = default;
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
  // Puts the file in OUT's place, executable when asked. Errors throw CFileException naming OUT.
  void Commit(bool executable);

 private:
  // Runs `step`; a CFileException from it is thrown again naming OUT instead of the temporary.
  template <typename Step>
  void AsOut(Step step);
  void Remove();

  std::string path_;  // OUT as the user gave it
  bool exists_ = false;
  std::filesystem::path target_, temporary_;
  CFile file_;
};

#endif  // LINKPATCH_TOOLS_OUTPUT_FILE_H_
