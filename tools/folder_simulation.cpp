/*
 * Replays patch records on archives held in one object, to learn where each lands, what it
 * overwrites and how the target's bytes hash before and after. Open has to accept the folder
 * before Run: it fills the archives and keeps the layout that Run converts entry numbers with. Run
 * works in two passes, because the after hashes can be taken only once the last record is written.
 */
#include "tools/folder_simulation.h"

#include "tools/data_dir.h"
#include "tools/tool_output.h"

namespace {

Bytes ReadTarget(CFile& archive, const RecordTarget& target) {
  Bytes bytes(target.size);
  archive.Seek(target.offset, CFile::kBegin);
  if (archive.Read(bytes.data(), target.size) != target.size)
    throw CFileException(archive.GetFileName(), CFileException::kRead, L"file ends early");
  return bytes;
}

}  // namespace

std::string FolderSimulation::Open(const std::string& dataDir, LayoutType layoutType) {
  layoutType_ = layoutType;
  EntryCounts expected = ExpectedEntryCounts(layoutType);
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    std::string name = ArchiveBaseName(a) + ".BIN", reason;
    if (!OpenArchiveReadOnly(dataDir, a, &archives_[a], &reason)) return "Can't open " + name;
    if (archives_[a].GetEntryCount() != expected[a]) return "Invalid " + name;
  }
  return "";
}

std::vector<SimulatedRecord> FolderSimulation::Run(const std::vector<PayloadRecord>& records) {
  std::vector<SimulatedRecord> run(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const PayloadRecord& record = records[i];
    SimulatedRecord& step = run[i];
    // An ignored record still has its slot in the result, so run[i] belongs to records[i]
    // throughout.
    if (record.payload.empty() || record.archive >= kArchiveCount) {
      step.ignored = true;
      continue;
    }
    PatchRecord table{record.archive, record.entry, record.kind, 0,
                      static_cast<uint32_t>(record.payload.size())};
    SimulatedArchive& archive = archives_[record.archive];
    step.entry = ConvertEntryNumber(layoutType_, record.archive, record.entry);
    step.target = ResolveRecordTarget(archive, table, step.entry, ExpansionMode::kDryRun);
    // The patcher keeps an expansion even when the record is then refused.
    if (step.target.expands) archive.SimulateExpansion(step.entry);
    if (step.target.outcome != RecordOutcome::kWrite) continue;
    // Read before the write below, or `replaced` would hold the payload itself. A record that hits
    // bytes an earlier one wrote gets those as its before state.
    step.replaced = ReadTarget(archive, step.target);
    step.states.before = HashBytes(step.replaced.data(), step.replaced.size());
    archive.Seek(step.target.offset, CFile::kBegin);
    archive.Write(record.payload.data(), step.target.size);
  }
  // If records 0 and 1 write the same bytes, both get the hash of what record 1 left there.
  for (size_t i = 0; i < records.size(); ++i) {
    if (!run[i].ignored && run[i].target.outcome == RecordOutcome::kWrite)
      run[i].states.after = HashTarget(records[i].archive, run[i].target);
  }
  return run;
}

ContentHash FolderSimulation::HashTarget(uint32_t archive, const RecordTarget& target) {
  Bytes bytes = ReadTarget(archives_[archive], target);
  return HashBytes(bytes.data(), bytes.size());
}
