/*
 * Starts the tool under test through /bin/sh, natively or behind the runner's words for a Windows
 * build, and fits arguments and expected text to that build. The environment or the built-in
 * default picks the program, and whether it is a Windows one is worked out once per process. Entry
 * contents are read straight from the archives, without the tool.
 */
#include "tests/tool_runner.h"

#include <cstdlib>

#include "archive/archive_file.h"
#include "archive/folder_files.h"
#include "platform/utf8.h"

std::string ToolPath() {
  // A variable that is set but empty counts as unset.
  const char* tool = getenv("LINKPATCH_TOOL");
  return tool && *tool ? tool : LINKPATCH_TOOL;
}

bool ToolIsWindowsProgram() {
  static const bool windows = IsWindowsProgram(ToolPath());
  return windows;
}

std::string ToolArgument(const std::string& path) {
  return ProgramPath(path, ToolIsWindowsProgram());
}

std::string ToolText(const std::string& text) {
  return ToolIsWindowsProgram() ? WindowsText(text) : text;
}

std::string StubBesideTool() {
  std::string tool = ToolPath();
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, leaving a bare file name.
  return tool.substr(0, tool.find_last_of('/') + 1) +
         (ToolIsWindowsProgram() ? "linkpatch.exe" : "linkpatch");
}

std::string ExeNameWarning(const std::string& out, const std::string& stub) {
  if (IsWindowsProgram(stub)) return "";
  return "linkpatch-tool: warning: " + out +
         " is named as a Windows program, but its patcher is not one: a player on Windows cannot "
         "run it; make the patch for players with --stub and the Windows patcher, linkpatch.exe\n";
}

RunResult RunTool(const std::vector<std::string>& arguments, const std::string& folder) {
  std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" 2>&1"};
  if (ToolIsWindowsProgram()) {
    std::vector<std::string> runner = RunnerWords();
    words.insert(words.end(), runner.begin(), runner.end());
  }
  words.push_back(ToolPath());
  for (const std::string& argument : arguments)
    words.push_back(argument.rfind('/', 0) == 0 ? ToolArgument(argument) : argument);
  return RunNativeProgram("/bin/sh", words, folder);
}

Contents EntryContents(const std::string& dataDir) {
  Contents contents(kArchiveCount);
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    CZEPHFile_BIN_TQ4 archive;
    std::wstring path = Utf8ToWide(ArchivePath(dataDir, a));
    // An archive that does not open keeps its place as an empty list.
    if (!archive.Open(path.c_str(), CFile::kModeRead | CFile::kShareDenyNone)) continue;
    for (uint32_t n = 0; n < archive.GetEntryCount(); ++n)
      contents[a].push_back(archive.ReadEntry(n).value_or(Bytes{}));
  }
  return contents;
}
