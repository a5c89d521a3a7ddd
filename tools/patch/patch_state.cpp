/*
 * Turns a dry run into a state for each record, then into the words and yes-or-no answers commands
 * need. JudgePatchOn makes the run and hands it to JudgePatch, which takes the states from the
 * run's plan if it has one and otherwise works them out from the steps and the payload hashes. The
 * functions after it read only the finished PatchState. A refusal of the whole folder outranks the
 * records' states in the descriptions, because the record list may then be empty or incomplete.
 */
#include "tools/patch/patch_state.h"

#include <map>
#include <utility>

#include "platform/overlay_file_system.h"
#include "tools/cli/tool_output.h"
#include "tools/patch/dry_run.h"
#include "tools/patch/patch_file.h"
#include "tools/patch/refusal_reason.h"

namespace {

// "records 0 and 2 (LINKDATA1 entry 10, LINKDATA3 entry 7)".
std::string RecordList(const PatchState& state, RecordState which) {
  // Callers make sure at least one record is in the state asked for; with none the text would be
  // an empty pair of brackets.
  std::string numbers, entries;
  size_t count = 0;
  for (const PatchState::Record& record : state.records) {
    if (record.state != which) continue;
    numbers += (count ? ", " : "") + std::to_string(record.index);
    entries += (count ? ", " : "") + EntryName(record.archive, record.entry);
    ++count;
  }
  return (count == 1 ? "record " : "records ") + numbers + " (" + entries + ")";
}

// Why the refused records that start their archive's section are refused; empty when none is.
std::string SectionStartNote(const PatchState& state) {
  std::string entries;
  for (const PatchState::Record& record : state.records) {
    if (record.state != RecordState::kRefused ||
        (record.refusal != RecordOutcome::kCantExpandSectionStart &&
         record.refusal != RecordOutcome::kCantExpandEntrySectionStart))
      continue;
    entries += (entries.empty() ? "" : ", ") + EntryName(record.archive, record.entry);
  }
  // Starts with its own separator so that it can be appended straight to the record list.
  return entries.empty() ? "" : "; for " + entries + ", " + kSectionStartReason;
}

size_t Count(const PatchState& state, RecordState which) {
  size_t count = 0;
  for (const PatchState::Record& record : state.records) count += record.state == which;
  return count;
}

RecordState StateOfPlanned(PlannedState planned) {
  switch (planned) {
    case PlannedState::kAlreadyApplied:
      return RecordState::kApplied;
    case PlannedState::kToWrite:
      return RecordState::kNotApplied;
    case PlannedState::kChanged:
      return RecordState::kChanged;
    case PlannedState::kRefused:
      break;
  }
  return RecordState::kRefused;
}

// The plan saw every record with a payload, in table order; its refusal of changed or refused
// records is what the records' states say.
PatchState FromPlan(const PatchFile& patch, const DryRun& run) {
  PatchState state;
  const std::vector<PatchRecord>& records = patch.records();
  const std::vector<RecordStates>& hashes = patch.section().states;
  // The plan has no step for a record without a payload, so the two indexes drift apart: with
  // payload lengths 16, 0 and 32, record 0 takes step 0, record 1 is passed over and record 2
  // takes step 1. The hashes go by table number, i.
  for (size_t i = 0, step = 0; i < records.size() && step < run.planned.size(); ++i) {
    if (records[i].payloadLength == 0) continue;
    const PlannedStep& planned = run.planned[step++];
    state.records.push_back({i, planned.record.archive, planned.entry,
                             StateOfPlanned(planned.state), planned.target.outcome,
                             hashes[i].before != hashes[i].after});
  }
  return state;
}

}  // namespace

PatchState JudgePatch(const PatchFile& patch, const DryRun& run) {
  // A failed run goes the other way even when it has a plan, so that the failure is reported. On
  // this path the run's refusal is not copied, which lets the descriptions name the records
  // concerned.
  if (!run.planned.empty() && run.failure.empty()) return FromPlan(patch, run);
  PatchState state;
  state.failed = !run.failure.empty();
  state.refusal = state.failed ? run.failure : run.refusal;
  // The steps that write one target: the bytes the first replaced are the folder's own.
  std::map<std::pair<uint32_t, uint32_t>, std::vector<size_t>> byTarget;
  for (size_t step = 0; step < run.steps.size(); ++step) {
    const DryRunStep& s = run.steps[step];
    bool writes = s.target.outcome == RecordOutcome::kWrite;
    // Not applied is provisional until the targets are compared below. Each step adds exactly one
    // record, so a step's number also finds its record in the state.
    state.records.push_back({s.index, s.record.archive, s.entry,
                             writes ? RecordState::kNotApplied : RecordState::kRefused,
                             s.target.outcome});
    // Steps are added in run order, so front() is the first write to a target and back() the last.
    // The archive is part of the key because two archives can have targets at the same offset.
    if (writes) byTarget[{s.record.archive, s.target.offset}].push_back(step);
  }
  // The staged payloads' hashes: the bytes the patch leaves at a target are its last payload's.
  const std::vector<ContentHash>& payloads = patch.loaded.payloads.Hashes();
  for (const auto& [target, steps] : byTarget) {
    const DryRunStep& first = run.steps[steps.front()];
    // If records 0 and 2 write one target, the bytes found before record 0 are compared with the
    // payload of record 2, and a match marks both applied. Payload hashes go by the record's
    // number in the table, not by step.
    if (first.states.before != payloads[run.steps[steps.back()].index]) continue;
    for (size_t step : steps) state.records[step].state = RecordState::kApplied;
  }
  return state;
}

PatchState JudgePatchOn(FileSystem& files, PatchFile& patch, const std::string& dataDir) {
  // A new overlay for each call keeps the writes of an earlier dry run from being taken for the
  // folder's own bytes.
  std::unique_ptr<OverlayFileSystem> overlay = ScratchOverlay(files);
  return JudgePatch(patch, RunDry(patch, *overlay, dataDir));
}

bool AnyApplied(const PatchState& state) {
  for (const PatchState::Record& record : state.records) {
    // Without the test of changes, a record that leaves its bytes as they were would make an
    // untouched folder look patched.
    if (record.state == RecordState::kApplied && record.changes) return true;
  }
  return false;
}

bool IsApplied(const PatchState& state) {
  // The refusal must be tested as well: a folder refused before any step has no records, and 0 ==
  // 0 would pass for applied.
  return state.refusal.empty() && Count(state, RecordState::kApplied) == state.records.size();
}

std::string DescribePatchState(const PatchState& state) {
  if (!state.refusal.empty())
    return "not for this folder: the patcher would stop at \"" + state.refusal + "\"";
  // Refused records come before changed ones, so when a folder has both, only the refused are
  // listed.
  if (Count(state, RecordState::kRefused))
    return "changed since the patch was made: the patcher would refuse " +
           RecordList(state, RecordState::kRefused) + SectionStartNote(state);
  if (Count(state, RecordState::kChanged))
    return "changed since the patch was made: the bytes of " +
           RecordList(state, RecordState::kChanged) +
           " are neither those before the patch nor those after it";
  size_t applied = Count(state, RecordState::kApplied);
  // Tested before the zero case, so a state with no records and no refusal reads as applied, in
  // agreement with IsApplied.
  if (applied == state.records.size()) return "applied";
  if (applied == 0) return "not applied";
  // With one of three records applied this gives "partly applied: record 0 (LINKDATA1 entry 10) of
  // 3 applied".
  return "partly applied: " + RecordList(state, RecordState::kApplied) + " of " +
         std::to_string(state.records.size()) + " applied";
}

std::string PatchStateName(const PatchState& state) {
  if (!state.refusal.empty()) return "not for this folder";
  // Follows the same order of tests as DescribePatchState, so the short name and the long text
  // agree; refused and changed records share one name here.
  if (Count(state, RecordState::kRefused) || Count(state, RecordState::kChanged)) return "changed";
  size_t applied = Count(state, RecordState::kApplied);
  if (applied == state.records.size()) return "applied";
  return applied == 0 ? "not applied" : "partly applied";
}

std::string RecordStateName(RecordState state) {
  switch (state) {
    case RecordState::kApplied:
      return "applied";
    case RecordState::kNotApplied:
      return "not applied";
    case RecordState::kChanged:
      return "changed";
    case RecordState::kRefused:
      break;
  }
  return "refused";
}
