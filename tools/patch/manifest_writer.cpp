/*
 * Payload files are written as each record is added, while the manifest's lines gather in memory
 * and reach the disk only through Finish, so the calls that add records come first and Finish
 * comes last.
 */
#include "tools/patch/manifest_writer.h"

#include <filesystem>

#include "tools/cli/tool_output.h"
#include "tools/patch/manifest.h"
#include "tools/patch/record_kind.h"

ManifestWriter::ManifestWriter(FileSystem& files, std::string path, const std::string& comment)
    : files_(files), path_(std::move(path)), text_("# " + comment + "\n") {}

void ManifestWriter::Add(uint32_t archive, uint32_t n, uint32_t kind, uint32_t contentOffset,
                         const Bytes& payload) {
  std::string name = ArchiveBaseName(archive) + "-" + std::to_string(n) +
                     (kind == kKindBytes ? "-" + std::to_string(contentOffset) : "") + ".bin";
  // A bare name such as "patch.txt" has an empty parent path, and joining onto that gives the
  // payload's name alone, in the current directory.
  std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  WriteFileBytes(files_, (folder / name).string(), payload);
  // The line holds the bare name because a manifest's payload paths are relative to its own
  // folder.
  text_ += std::to_string(archive) + " " + std::to_string(n) + " " +
           RecordKindText(kind, contentOffset) + " " + QuoteManifestPath(name) + "\n";
}

void ManifestWriter::AddDelta(uint32_t archive, uint32_t n, const Bytes& before,
                              const Bytes& after) {
  std::string name = ArchiveBaseName(archive) + "-" + std::to_string(n);
  std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  WriteFileBytes(files_, (folder / (name + "-old.bin")).string(), before);
  WriteFileBytes(files_, (folder / (name + ".bin")).string(), after);
  // Both contents are stored whole; the delta is made when ReadManifest reads this line.
  text_ += std::to_string(archive) + " " + std::to_string(n) + " delta " +
           QuoteManifestPath(name + "-old.bin") + " " + QuoteManifestPath(name + ".bin") + "\n";
}

void ManifestWriter::Finish() {
  WriteFileBytes(files_, path_, Bytes(text_.begin(), text_.end()));
}
