/*
 * Dry-runs a draft patch on a data folder and collects the before and after hashes of its records.
 * StatesAgainst first deals with whatever stopped the whole run, then walks the steps, and
 * RefusalReason turns a refused step's outcome into a line for the patch's author.
 */
#include "tools/states_against.h"

#include "tools/tool_output.h"

namespace {

// Why the patcher would refuse a record on the folder, for the author.
std::string RefusalReason(RecordOutcome outcome, const PatchRecord& record,
                          const RecordTarget& target, const std::string& dataDir) {
  std::string message = Narrow(RecordOutcomeMessage(outcome));
  // Leading tabs and the final character are dropped so that the console line fits between the
  // quotes. The message must hold something besides tabs, or substr throws.
  message = message.substr(message.find_first_not_of('\t'));
  message.pop_back();
  std::string reason = "the patcher would refuse it on " + dataDir + " (\"" + message + "\"): ";
  switch (outcome) {
    case RecordOutcome::kLengthMismatch:
      return reason + "the payload has " + DecimalAndHex(record.payloadLength) +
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

}  // namespace

bool StatesAgainst(const std::string& dataDir, DraftPatch& draft,
                   const std::vector<std::string>& places, std::vector<RecordStates>* states) {
  DryRun run = draft.Run(dataDir);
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
    // Added before the outcome is checked, so a refused step still has its place in the list. The
    // loop then goes on, to report later refusals too.
    states->push_back(step.states);
    if (step.target.outcome == RecordOutcome::kWrite) continue;
    Refuse(places[i], RefusalReason(step.target.outcome, step.record, step.target, dataDir));
    accepted = false;
  }
  return accepted;
}
