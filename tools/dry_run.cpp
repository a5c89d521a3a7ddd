#include "tools/dry_run.h"

#include "tools/folder_simulation.h"
#include "tools/tool_output.h"

std::vector<PayloadRecord> WithPayloads(CFile& patch, const std::vector<PatchRecord>& records) {
  std::vector<PayloadRecord> out;
  for (const PatchRecord& record : records) {
    Bytes payload(record.payloadLength);
    patch.Seek(record.payloadOffset, CFile::kBegin);
    if (patch.Read(payload.data(), record.payloadLength) != record.payloadLength)
      throw CFileException(patch.GetFileName(), CFileException::kRead, L"file ends early");
    out.push_back({record.archive, record.entry, record.kind, std::move(payload)});
  }
  return out;
}

DryRun RunDry(CFile& patch, const PatchTrailer& trailer, const std::vector<PatchRecord>& records,
              const std::string& dataDir) {
  DryRun run;
  FolderSimulation folder;
  run.refusal = folder.Open(dataDir, trailer.layoutType);
  if (!run.refusal.empty()) return run;
  std::vector<SimulatedRecord> simulated = folder.Run(WithPayloads(patch, records));
  for (size_t i = 0; i < records.size(); ++i) {
    if (simulated[i].ignored) continue;
    run.steps.push_back({records[i], simulated[i].entry, simulated[i].target,
                         std::move(simulated[i].replaced), simulated[i].states});
  }
  return run;
}

std::string ProcessingLine(const DryRunStep& step) {
  return "Processing patch " + ArchiveBaseName(step.record.archive) + "-" +
         std::to_string(static_cast<int32_t>(step.entry)) + ": ";
}
