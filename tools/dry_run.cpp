#include "tools/dry_run.h"

#include "platform/utf8.h"
#include "tools/data_dir.h"
#include "tools/simulated_archive.h"
#include "tools/tool_output.h"

namespace {

std::vector<uint8_t> ReadAt(CFile& file, uint64_t offset, uint32_t length) {
  std::vector<uint8_t> bytes(length);
  file.Seek(static_cast<int64_t>(offset), CFile::kBegin);
  if (file.Read(bytes.data(), length) != length)
    throw CFileException(file.GetFileName(), CFileException::kRead, L"file ends early");
  return bytes;
}

DryRunStep Decide(CFile& patch, LayoutType layoutType, const PatchRecord& record,
                  SimulatedArchive& archive) {
  DryRunStep step;
  step.record = record;
  step.entry = ConvertEntryNumber(layoutType, record.archive, record.entry);
  step.target = ResolveRecordTarget(archive, record, step.entry, ExpansionMode::kDryRun);
  // The patcher keeps an expansion even when the record is then refused.
  if (step.target.expands) archive.SimulateExpansion(step.entry);
  if (step.target.outcome == RecordOutcome::kWrite) {
    step.replaced = ReadAt(archive, step.target.offset, step.target.size);
    std::vector<uint8_t> payload = ReadAt(patch, record.payloadOffset, record.payloadLength);
    archive.Seek(step.target.offset, CFile::kBegin);
    archive.Write(payload.data(), step.target.size);
  }
  return step;
}

}  // namespace

DryRun RunDry(CFile& patch, const PatchTrailer& trailer, const std::vector<PatchRecord>& records,
              const std::string& dataDir) {
  DryRun run;
  EntryCounts expected = ExpectedEntryCounts(trailer.layoutType);
  SimulatedArchive archives[kArchiveCount];
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    std::string name = ArchiveBaseName(a) + ".BIN", reason;
    if (!OpenArchiveReadOnly(dataDir, a, &archives[a], &reason)) {
      run.refusal = "Can't open " + name;
      return run;
    }
    if (archives[a].GetEntryCount() != expected[a]) {
      run.refusal = "Invalid " + name;
      return run;
    }
  }
  for (const PatchRecord& record : records) {
    if (record.payloadLength == 0) continue;
    run.steps.push_back(Decide(patch, trailer.layoutType, record, archives[record.archive]));
  }
  return run;
}

std::string ProcessingLine(const DryRunStep& step) {
  return "Processing patch " + ArchiveBaseName(step.record.archive) + "-" +
         std::to_string(static_cast<int32_t>(step.entry)) + ": ";
}
