#include "tools/patch/checked_patch.h"

#include "platform/output_file.h"
#include "tools/cli/tool_output.h"
#include "tools/patch/draft_patch.h"
#include "tools/patch/refusal_reason.h"

namespace {

// Why the patcher would refuse a record on the folder, for the author.
std::string RefusalOnFolder(const RecordTarget& target, const PatchRecord& record,
                            const std::string& dataDir) {
  std::string message = Narrow(RecordOutcomeMessage(target.outcome));
  message = message.substr(message.find_first_not_of('\t'));
  message.pop_back();
  return "the patcher would refuse it on " + dataDir + " (\"" + message +
         "\"): " + RefusalReason(target, record);
}

// Each record's before and after hashes, from the draft's run on `dataDir`.
Result StatesAgainst(DraftPatch& draft, const std::string& dataDir, const PatchToWrite& patch,
                     RefusedRecords refusedRecords, std::vector<RecordStates>* states) {
  const std::vector<std::string>& places = patch.places;
  DryRun run = draft.Run(dataDir);
  if (!run.failure.empty()) return Result::Failure(run.failure);
  Result refused;
  if (refusedRecords == RefusedRecords::kKeep) {
    // An undo runs where its patch ran, on the bytes the patch left.
    if (run.steps.size() != draft.RecordCount())
      return Result::Trouble(dataDir, "the undo would not run on the folder the patch leaves");
  } else if (!run.refusal.empty()) {
    return Result::Trouble(dataDir, "the patch would stop here: " + run.refusal);
  }
  for (size_t i = 0; i < run.steps.size(); ++i) {
    const DryRunStep& step = run.steps[i];
    states->push_back(step.states);
    if (step.target.outcome != RecordOutcome::kWrite && refusedRecords == RefusedRecords::kStop)
      refused = refused.And(
          Result::Trouble(places[i], RefusalOnFolder(step.target, step.record, dataDir)));
    // A delta made of an old file that is not the entry's content would make other bytes than
    // its new file: the patch would carry a change its author never made.
    else if (i < patch.records.size() && patch.records[i].deltaSource &&
             *patch.records[i].deltaSource != step.states.before)
      refused = refused.And(
          Result::Trouble(places[i], "its OLD-FILE is not the entry's content in " + dataDir +
                                         ": the delta would not make its NEW-FILE there"));
  }
  return refused;
}

}  // namespace

Result WritePatch(FileSystem& files, const PatchToWrite& patch) {
  OutputFile out(files);
  if (Result fits = PatchFits(patch.stub, patch.records, patch.out); !fits.ok()) return fits;
  if (Result created = CreatePatchOutput(&out, patch.out, patch.stub, patch.records, patch.inputs);
      !created.ok())
    return created;
  PatchSink toOut = [&out](const uint8_t* bytes, uint32_t count) { out.Write(bytes, count); };
  PatchBody body;
  Result written = WritePatchBody(files, patch.stub, patch.records,
                                  PayloadsOf(files, patch.records), toOut, &body);
  if (!written.ok()) return written;
  Bytes tail = CheckedTableAndTrailer(patch.layout, body.end, body.table, body.payloadHashes,
                                      nullptr, patch.about);
  out.Write(tail.data(), static_cast<uint32_t>(tail.size()));
  out.Commit(true);
  return Result();
}

Result WritePatchAgainst(DraftPatch& draft, const std::string& dataDir, const PatchToWrite& patch,
                         const PayloadSource& payloads, RefusedRecords refused) {
  std::string reason;
  if (!CheckOutputPath(draft.Files(), patch.out, &reason))
    return Result::Trouble(patch.out, reason);
  Result written =
      draft.Write(patch.out, patch.stub, patch.layout, patch.records, payloads, patch.about);
  if (!written.ok()) return written;
  std::vector<RecordStates> states;
  if (Result found = StatesAgainst(draft, dataDir, patch, refused, &states); !found.ok())
    return found;
  return draft.WriteOut(patch.out, patch.inputs, states);
}
