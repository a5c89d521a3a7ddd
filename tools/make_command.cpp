// make: a patch executable from a manifest.
#include <cstdio>

#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/manifest.h"
#include "tools/patch_writer.h"
#include "tools/tool_output.h"

namespace {

const CommandSyntax kSyntax = {
    "make",
    "usage: linkpatch-tool make -o OUT [--stub PATCHER] [--layout N] MANIFEST\n"
    "\n"
    "Writes the patch executable OUT: the patcher PATCHER (default: linkpatch or linkpatch.exe\n"
    "beside this tool) followed by the payloads, the record table and the trailer.\n"
    "\n"
    "MANIFEST has one record a line, \"ARCHIVE ENTRY KIND PAYLOAD-FILE\":\n"
    "  ARCHIVE       0..3 (LINKDATA0.BIN .. LINKDATA3.BIN)\n"
    "  ENTRY         entry number in the folder's own numbering, as list prints it for a\n"
    "                folder of the layout (stored in layout-1 numbering; show prints both)\n"
    "  KIND          entry (replace the entry's stored bytes) or motion (replace its\n"
    "                0x8400-byte motion block)\n"
    "  PAYLOAD-FILE  relative to the manifest's folder\n"
    "\"#\" starts a comment. --layout N (1, 2 or 4; default 1) is the data folder layout the\n"
    "patch is for.\n",
    {"-o", "--stub", "--layout"},
    1,
    1,
};

}  // namespace

int RunMake(const Words& words) {
  Arguments arguments;
  if (int status = ParseCommand(kSyntax, words, &arguments); status >= 0) return status;
  if (!arguments.options.count("-o")) return UsageError(kSyntax.name, "-o OUT is required");
  LayoutType layout = 1;
  if (arguments.options.count("--layout")) {
    std::optional<LayoutType> parsed = ParseLayout(arguments.options["--layout"]);
    if (!parsed) return UsageError(kSyntax.name, "--layout must be 1, 2 or 4");
    layout = *parsed;
  }
  std::string stubPath =
      arguments.options.count("--stub") ? arguments.options["--stub"] : DefaultStubPath();
  if (stubPath.empty())
    return Refuse("linkpatch", "no patcher beside this tool; name one with --stub");

  const std::string& manifest = arguments.positional[0];
  std::vector<PayloadRecord> records;
  std::vector<ManifestProblem> problems;
  if (!ReadManifest(manifest, layout, &records, &problems)) {
    for (const ManifestProblem& problem : problems) Refuse(problem.where, problem.reason);
    return kExitRefused;
  }
  std::string reason;
  std::optional<Bytes> stub = ReadStub(stubPath, &reason);
  if (!stub) return Refuse(stubPath, reason);
  const std::string& out = arguments.options["-o"];
  if (!WritePatchExecutableFile(*stub, layout, records, out, &reason)) return Refuse(out, reason);
  std::printf("%s: %zu records, layout %u\n", out.c_str(), records.size(), layout);
  return kExitOk;
}
