// make: a patch executable from a manifest.
#include <cstdio>

#include "platform/overlay_file_system.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/dry_run.h"
#include "tools/manifest.h"
#include "tools/patch_writer.h"
#include "tools/tool_output.h"

namespace {

const CommandSyntax kSyntax = {
    "make",
    "usage: linkpatch-tool make -o OUT [--stub PATCHER] [--layout N] [--against DATADIR]\n"
    "                           MANIFEST\n"
    "\n"
    "Writes the patch executable OUT: the patcher PATCHER (default: linkpatch or linkpatch.exe\n"
    "beside this tool) followed by the payloads, the record table, a check section (hashes of\n"
    "the table and the payloads, so the patcher refuses a damaged download) and the trailer.\n"
    "\n"
    "MANIFEST has one record a line, \"ARCHIVE ENTRY KIND PAYLOAD-FILE\":\n"
    "  ARCHIVE       0..3 (LINKDATA0.BIN .. LINKDATA3.BIN)\n"
    "  ENTRY         entry number in the folder's own numbering, as list prints it for a\n"
    "                folder of the layout (stored in layout-1 numbering; show prints both)\n"
    "  KIND          entry (replace the entry's stored bytes) or motion (replace its\n"
    "                0x8400-byte motion block)\n"
    "  PAYLOAD-FILE  relative to the manifest's folder\n"
    "\"#\" starts a comment. --layout N (1, 2 or 4; default 1) is the data folder layout the\n"
    "patch is for.\n"
    "\n"
    "--against DATADIR makes the patch for that data folder (opened read-only): the section\n"
    "also records each record's bytes before and after the patch, so that the patcher says\n"
    "\"Already applied\" on a folder that has them and changes nothing on a folder where\n"
    "someone else changed them. Every record the patcher would refuse on DATADIR is refused\n"
    "here, with its manifest line.\n",
    {"-o", "--stub", "--layout", "--against"},
    1,
    1,
};

// Why the patcher would refuse a record on the folder, for the author.
std::string RefusalReason(RecordOutcome outcome, const PayloadRecord& record,
                          const RecordTarget& target, const std::string& dataDir) {
  std::string message = Narrow(RecordOutcomeMessage(outcome));
  message = message.substr(message.find_first_not_of('\t'));
  message.pop_back();
  std::string reason = "the patcher would refuse it on " + dataDir + " (\"" + message + "\"): ";
  switch (outcome) {
    case RecordOutcome::kLengthMismatch:
      return reason + "the payload has " + DecimalAndHex(record.payload.size()) +
             " bytes, the entry's stored size is " + DecimalAndHex(target.size);
    case RecordOutcome::kCantExpandData:
      return reason + "the entry is compressed; only a motion record can change it";
    case RecordOutcome::kCantLocateMotion:
      return reason + "the entry holds no motion block";
    case RecordOutcome::kCantExpandMotion:
      return reason + "the compressed entry cannot be decoded or copied";
    default:
      return reason + "the entry cannot be changed";
  }
}

// The before and after hashes of `records` on `dataDir`, from the patch without them dry-run
// there; false, with every refusal printed, when the folder or a record would be refused.
bool StatesAgainst(const std::string& dataDir, const Bytes& stub, LayoutType layout,
                   const std::vector<PayloadRecord>& records,
                   const std::vector<std::string>& places, const std::string& out,
                   std::vector<RecordStates>* states) {
  OverlayFileSystem overlay(RealFileSystem());
  DryRun run = RunDryOf(stub, layout, records, dataDir, overlay, out);
  if (!run.failure.empty()) {
    Fail(run.failure);
    return false;
  }
  if (!run.refusal.empty()) {
    Refuse(dataDir, "the patch would stop here: " + run.refusal);
    return false;
  }
  bool accepted = true;
  for (size_t i = 0; i < run.steps.size(); ++i) {
    const DryRunStep& step = run.steps[i];
    states->push_back(step.states);
    if (step.target.outcome == RecordOutcome::kWrite) continue;
    Refuse(places[i], RefusalReason(step.target.outcome, records[i], step.target, dataDir));
    accepted = false;
  }
  return accepted;
}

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
  std::vector<std::string> places;
  std::vector<ManifestProblem> problems;
  if (!ReadManifest(manifest, layout, &records, &places, &problems)) {
    for (const ManifestProblem& problem : problems) Refuse(problem.where, problem.reason);
    return kExitRefused;
  }
  std::string reason;
  std::optional<Bytes> stub = ReadStub(stubPath, &reason);
  if (!stub) return Refuse(stubPath, reason);
  const std::string& out = arguments.options["-o"];
  std::vector<RecordStates> states;
  bool against = arguments.options.count("--against") != 0;
  if (against &&
      !StatesAgainst(arguments.options["--against"], *stub, layout, records, places, out, &states))
    return kExitRefused;
  if (!WritePatchExecutableFile(*stub, layout, records, out, &reason, against ? &states : nullptr))
    return Refuse(out, reason);
  std::printf("%s: %zu records, layout %u%s\n", out.c_str(), records.size(), layout,
              against ? ", made against a data folder" : "");
  return kExitOk;
}
