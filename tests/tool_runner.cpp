#include "tests/tool_runner.h"

#include "archive/archive_file.h"
#include "platform/utf8.h"

RunResult RunTool(const std::vector<std::string>& arguments, const std::string& folder) {
  std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" 2>&1", LINKPATCH_TOOL};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunNativeProgram("/bin/sh", words, folder);
}

Contents EntryContents(const std::string& dataDir) {
  Contents contents(kArchiveCount);
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    CZEPHFile_BIN_TQ4 archive;
    std::wstring path = Utf8ToWide(dataDir + "/" + WideToUtf8(kArchiveBaseNames[a]) + ".BIN");
    if (!archive.Open(path.c_str(), CFile::kModeRead | CFile::kShareDenyNone)) continue;
    for (uint32_t n = 0; n < archive.GetEntryCount(); ++n)
      contents[a].push_back(archive.ReadEntry(n).value_or(Bytes{}));
  }
  return contents;
}
