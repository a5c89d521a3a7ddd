#include "tools/states_against.h"

#include "platform/overlay_file_system.h"
#include "tools/dry_run.h"
#include "tools/tool_output.h"

namespace {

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

}  // namespace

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
