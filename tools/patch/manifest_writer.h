// Writing a manifest (the format is in manifest.h) and its payload files, for authors who want to
// edit what a command worked out: one payload file a record, named after its entry
// ("LINKDATA1-10.bin"), in the manifest's folder.
#ifndef LINKPATCH_TOOLS_PATCH_MANIFEST_WRITER_H_
#define LINKPATCH_TOOLS_PATCH_MANIFEST_WRITER_H_

#include <string>
#include <vector>

#include "authoring/file_bytes.h"

class FileSystem;

class ManifestWriter {
 public:
  // Writes on `files` the manifest at `path`, whose first line is `comment`, after "# ".
  ManifestWriter(FileSystem& files, std::string path, const std::string& comment);

  // Writes the payload file of a record for entry `n` (the folder's own numbering) of `archive`
  // and adds its line; bytes at an offset name their file after the offset too
  // ("LINKDATA1-10-416.bin"). Write errors throw CFileException.
  void Add(uint32_t archive, uint32_t n, uint32_t kind, uint32_t contentOffset,
           const Bytes& payload);
  // Writes a delta's line, "ARCHIVE ENTRY delta OLD NEW", and its two files, `before` as
  // "LINKDATA1-10-old.bin" and `after` as "LINKDATA1-10.bin". Write errors throw CFileException.
  void AddDelta(uint32_t archive, uint32_t n, const Bytes& before, const Bytes& after);
  // Writes the manifest itself. Write errors throw CFileException.
  void Finish();

 private:
  FileSystem& files_;
  std::string path_;
  std::string text_;
};

#endif  // LINKPATCH_TOOLS_PATCH_MANIFEST_WRITER_H_
