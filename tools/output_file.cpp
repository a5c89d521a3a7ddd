/*
 * Writes an output through a temporary file beside it and renames that over the output at the end.
 * The calls go in the order Create, Admits for each input, Write as often as needed, Commit. A
 * non-empty `temporary_` means there is a file to delete: Create sets it, and Remove or a
 * successful rename clears it. Write and Commit run through AsOut, which cleans up before it
 * reports an error.
 */
#include "tools/output_file.h"

#include <random>

#include "platform/utf8.h"

namespace fs = std::filesystem;

namespace {

// A name beside `target` that nothing else uses.
fs::path TemporaryName(const fs::path& target) {
  // The name extends the target's own, which keeps the file in the same folder and the final
  // rename within one file system. symlink_status does not follow links, so even a dangling link
  // counts as a name in use.
  std::random_device random;
  for (;;) {
    fs::path candidate = target;
    candidate += ".partial-" + std::to_string(random() % 1000000);
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(candidate, ignored))) return candidate;
  }
}

// Where the bytes of `path` really go: the file a symbolic link names, or `path` itself.
fs::path ResolveTarget(const fs::path& path) {
  // canonical fails for an output that does not exist yet, and the path then stands as given.
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  return error ? path : resolved;
}

}  // namespace

OutputFile::~OutputFile() {
  Remove();
}

void OutputFile::Remove() {
  if (temporary_.empty()) return;
  try {
    // Closed before the removal, since Windows does not delete a file that is open in the usual
    // way. Close may throw, and the destructor also comes through here, so nothing may escape.
    file_.Close();
  } catch (const CFileException&) {
    // The temporary file goes away below; what it failed to keep does not matter.
  }
  std::error_code ignored;
  fs::remove(temporary_, ignored);
  temporary_.clear();
}

bool CheckOutputPath(const std::string& path, std::string* reason) {
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    *reason = "not a regular file";
    return false;
  }
  return true;
}

bool OutputFolderExists(const std::string& path, std::string* folder) {
  fs::path parent = fs::path(path).parent_path();
  std::error_code error;
  // A bare file name has no parent and means the current folder.
  if (parent.empty() || fs::is_directory(parent, error)) return true;
  *folder = parent.string();
  return false;
}

bool OutputFile::Create(const std::string& path, std::string* reason) {
  path_ = path;
  if (!CheckOutputPath(path, reason)) return false;
  std::error_code error;
  exists_ = fs::exists(path, error);
  target_ = ResolveTarget(path);
  fs::path temporary = TemporaryName(target_);
  CFileException openError;
  unsigned flags = CFile::kModeReadWrite | CFile::kModeCreate | CFile::kShareExclusive;
  if (!file_.Open(Utf8ToWide(temporary.string()).c_str(), flags, &openError)) {
    *reason = "cannot write it: " + WideToUtf8(openError.OsText());
    return false;
  }
  // Set only once the open succeeded, so Remove cannot delete a file this object did not create.
  temporary_ = temporary;
  return true;
}

bool OutputFile::Admits(const std::string& input, std::string* reason) const {
  std::error_code error;
  if (!exists_ || !fs::equivalent(path_, input, error)) return true;
  *reason = "the same file as the input " + input + "; name another output";
  return false;
}

template <typename Step>
void OutputFile::AsOut(Step step) {
  try {
    step();
  } catch (const CFileException& error) {
    Remove();
    throw CFileException(Utf8ToWide(path_), error.GetOperation(), error.OsText());
  } catch (const fs::filesystem_error& error) {
    Remove();
    throw CFileException(Utf8ToWide(path_), CFileException::kWrite,
                         Utf8ToWide(error.code().message()));
  }
}

void OutputFile::Write(const void* bytes, uint32_t count) {
  AsOut([&] { file_.Write(bytes, count); });
}

void OutputFile::Commit(bool executable) {
  AsOut([&] {
    file_.Flush();
    file_.Close();
    fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                     fs::perms::others_read;
    if (executable) mode |= fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // Set before the rename, so OUT appears with its final mode: 0644, or 0755 when executable.
    fs::permissions(temporary_, mode);
    fs::rename(temporary_, target_);
    // Cleared at once, as the temporary name is gone. If the folder flush below fails, the error
    // is still thrown but the new OUT stays in place.
    temporary_.clear();
    fs::path folder = target_.parent_path();
    FlushFolder(Utf8ToWide(folder.empty() ? std::string(".") : folder.string()));
  });
}
