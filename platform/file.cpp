// The parts of the file class that are the same on every OS.
#include "platform/file.h"

#include <utility>

CFileException::CFileException(std::wstring fileName, Operation operation, std::wstring osText)
    : fileName_(std::move(fileName)), operation_(operation), osText_(std::move(osText)) {}

std::wstring CFileException::Describe() const {
  static const wchar_t* const kVerbs[] = {L"Open", L"Read",       L"Write",
                                          L"Seek", L"Size query", L"Flush"};
  std::wstring line = kVerbs[operation_];
  line += L" failed on ";
  line += fileName_.empty() ? std::wstring(L"a file") : fileName_;
  if (!osText_.empty()) {
    line += L": ";
    line += osText_;
  }
  return line;
}

std::wstring CFile::GetFileName() const {
  size_t slash = path_.find_last_of(L"/\\");
  return slash == std::wstring::npos ? path_ : path_.substr(slash + 1);
}
