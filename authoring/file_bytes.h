// Whole files as bytes, through the framework's file class. A file that cannot be opened, read or
// written throws CFileException (naming the file and the OS's reason).
#ifndef LINKPATCH_AUTHORING_FILE_BYTES_H_
#define LINKPATCH_AUTHORING_FILE_BYTES_H_

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes ReadFileBytes(const std::string& path);
// Creates or empties `path` and writes `bytes` to it.
void WriteFileBytes(const std::string& path, const Bytes& bytes);

#endif  // LINKPATCH_AUTHORING_FILE_BYTES_H_
