// linkpatch-tool: the patch authors' companion to the patcher. Makes patch executables from a
// manifest, shows and checks them, makes their undo, and lists, extracts and samples data folders.
// The one place that knows the process: its arguments, and the real file system.
#include "platform/file_system.h"
#include "tools/cli/tool.h"

int main(int argc, char** argv) {
  return RunTool(RealFileSystem(), Words(argv + 1, argv + argc), LINKPATCH_VERSION);
}
