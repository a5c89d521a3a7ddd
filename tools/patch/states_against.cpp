/*
 * Dry-runs a draft patch on a data folder, collects the before and after hashes of its records and
 * prints what stands in the way. A failure or a refusal of the whole run ends it before any hashes
 * are stored. Refusals of single records are gathered to the end instead.
 */
#include "tools/patch/states_against.h"

#include "tools/cli/tool_output.h"
#include "tools/patch/refusal_reason.h"

namespace {

// Why the patcher would refuse a record on the folder, for the author.
std::string RefusalOnFolder(const RecordTarget& target, const PatchRecord& record,
                            const std::string& dataDir) {
  std::string message = Narrow(RecordOutcomeMessage(target.outcome));
  // Strips the leading tabs and then the last character, so that a tab, some text and a newline
  // leave just the text to quote. The message must hold at least one character that is not a tab.
  message = message.substr(message.find_first_not_of('\t'));
  message.pop_back();
  return "the patcher would refuse it on " + dataDir + " (\"" + message +
         "\"): " + RefusalReason(target, record);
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
    // States are stored for refused records too, which keeps index i the same in `states`,
    // run.steps and `places`. The loop goes on after a refusal so that the author sees all of them
    // in one run.
    states->push_back(step.states);
    if (step.target.outcome == RecordOutcome::kWrite) continue;
    Refuse(places[i], RefusalOnFolder(step.target, step.record, dataDir));
    accepted = false;
  }
  return accepted;
}
