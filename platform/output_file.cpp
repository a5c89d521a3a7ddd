#include "platform/output_file.h"

#include <random>

#include "platform/file_system.h"
#include "platform/utf8.h"

namespace {

// How many names a temporary file tries before it gives up: another program would have to have
// taken as many of the million names in a row.
constexpr int kNameAttempts = 100;

// The folder that holds `path`: "" (the current folder) for a bare name, "/" for a file at the
// root, "C:\" for one at a drive's root.
std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(kPathSeparators);
  if (slash == std::wstring::npos) return L"";
  bool root = slash == 0 || (slash == 2 && path[1] == L':');
  return path.substr(0, root ? slash + 1 : slash);
}

// The operation the user is told of: everything that makes OUT is writing it, but for flushing.
CFileException::Operation AsOutOperation(CFileException::Operation operation) {
  switch (operation) {
    case CFileException::kRename:
    case CFileException::kSetMode:
      return CFileException::kWrite;
    case CFileException::kFlushFolder:
      return CFileException::kFlush;
    default:
      return operation;
  }
}

}  // namespace

bool CheckOutputPath(FileSystem& fileSystem, const std::string& path, std::string* reason) {
  FileKind kind = fileSystem.GetInfo(Utf8ToWide(path)).kind;
  if (kind != FileKind::kMissing && kind != FileKind::kRegular) {
    *reason = "not a regular file";
    return false;
  }
  return true;
}

bool OutputFolderExists(FileSystem& fileSystem, const std::string& path, std::string* folder) {
  std::wstring parent = FolderOf(Utf8ToWide(path));
  if (parent.empty() || fileSystem.GetInfo(parent).kind == FileKind::kFolder) return true;
  *folder = WideToUtf8(parent);
  return false;
}

OutputFile::~OutputFile() {
  Remove();
}

void OutputFile::Remove() {
  if (temporary_.empty()) return;
  try {
    file_.Close();
  } catch (const CFileException&) {
    // The temporary file goes away below; what it failed to keep does not matter.
  }
  // One that cannot be removed now is tried again at exit.
  if (fileSystem_.Remove(temporary_, nullptr)) fileSystem_.KeepAtExit(temporary_);
  temporary_.clear();
}

bool OutputFile::Create(const std::string& path, std::string* reason) {
  path_ = path;
  if (!CheckOutputPath(fileSystem_, path, reason)) return false;
  std::wstring wide = Utf8ToWide(path);
  exists_ = fileSystem_.GetInfo(wide).kind != FileKind::kMissing;
  target_ = fileSystem_.ResolvedPath(wide);
  std::random_device random;
  const unsigned flags = CFile::kModeReadWrite | CFile::kModeCreateNew | CFile::kShareExclusive;
  CFileException error;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::wstring candidate = target_ + L".partial-" + std::to_wstring(random() % 1000000);
    if (file_.Open(fileSystem_, candidate.c_str(), flags, &error)) {
      temporary_ = candidate;
      fileSystem_.RemoveAtExit(temporary_);
      return true;
    }
    // Only a name that is taken is worth another try.
    if (fileSystem_.GetInfo(candidate).kind == FileKind::kMissing) break;
  }
  *reason = "cannot write it: " + WideToUtf8(error.OsText());
  return false;
}

bool OutputFile::Admits(const std::string& input, std::string* reason) const {
  if (!exists_ || !fileSystem_.IsSameFile(Utf8ToWide(path_), Utf8ToWide(input))) return true;
  *reason = "the same file as the input " + input + "; name another output";
  return false;
}

template <typename Step>
void OutputFile::AsOut(Step step) {
  try {
    step();
  } catch (const CFileException& error) {
    Remove();
    throw CFileException(Utf8ToWide(path_), AsOutOperation(error.GetOperation()), error.OsText());
  }
}

void OutputFile::Write(const void* bytes, uint32_t count) {
  AsOut([&] { file_.Write(bytes, count); });
}

void OutputFile::Commit(bool executable) {
  AsOut([&] {
    file_.Flush();
    file_.Close();
    CFileException error;
    if (!fileSystem_.SetExecutable(temporary_, executable, &error) ||
        !fileSystem_.Rename(temporary_, target_, &error))
      throw error;
    fileSystem_.KeepAtExit(temporary_);
    temporary_.clear();
    fileSystem_.FlushFolder(FolderOf(target_));
  });
}
