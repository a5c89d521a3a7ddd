// POSIX half of start-up: the executable is found through /proc/self/exe.
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/file.h"
#include "platform/utf8.h"

namespace {

// Any non-null value serves as the module handle: nothing dereferences it.
char moduleMarker;

std::wstring ReadCommandLine() {
  FILE* f = fopen("/proc/self/cmdline", "rb");
  if (!f) return L"";
  std::string raw;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) raw.append(buffer, got);
  fclose(f);
  for (char& c : raw) {
    if (c == '\0') c = ' ';
  }
  while (!raw.empty() && raw.back() == ' ') raw.pop_back();
  return Utf8ToWide(raw);
}

}  // namespace

AppInstance GetAppModuleHandle() {
  return &moduleMarker;
}

std::wstring GetAppModulePath() {
  char buffer[PATH_MAX + 1];
  ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (length <= 0) return L"";
  std::wstring path = Utf8ToWide(std::string(buffer, static_cast<size_t>(length)));
  if (path.size() >= CFile::kMaxPath) return L"";
  return path;
}

const wchar_t* GetAppCommandLine() {
  static const std::wstring commandLine = ReadCommandLine();
  return commandLine.c_str();
}

void SetStandardOutputBinary() {}

std::vector<std::wstring> GetAppArguments(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf8ToWide(argv[i]));
  return arguments;
}

std::wstring GetAppCurrentFolder() {
  char buffer[PATH_MAX + 1];
  if (getcwd(buffer, sizeof buffer) == nullptr) return L"";
  return Utf8ToWide(buffer);
}

void IgnoreWriteSignals() {
  // Ignored, not handled: the disposition passes to nothing else, and the write then fails with
  // EPIPE or EFBIG, which the file layer reports as it reports any failed write.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}
