// The trailer, record-table and check-section checks: the input is a whole patch executable.
// Whatever it holds, ReadPatchBlock and ReadCheckSection must not read outside it, and a block
// they accept must keep its promises.
#include <vector>

#include "app/patch/check_section.h"
#include "app/patch/patch_data.h"
#include "fuzz/fuzz_support.h"
#include "platform/file.h"
#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = WriteScratchFile("patch.exe", data, size);
  CFile exe;
  FUZZ_CHECK(exe.Open(Utf8ToWide(path).c_str(), CFile::kModeRead | CFile::kShareDenyNone));
  PatchTrailer trailer;
  std::vector<PatchRecord> records;
  if (ReadPatchBlock(exe, &trailer, &records) != PatchBlockStatus::kOk) return 0;

  FUZZ_CHECK(trailer.version == kPatchVersion);
  FUZZ_CHECK(records.size() == trailer.recordCount);
  FUZZ_CHECK(uint64_t{trailer.tableOffset} + uint64_t{trailer.recordCount} * kRecordBytes <= size);
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchRecord& record = records[i];
    uint8_t raw[kRecordBytes];
    SerializePatchRecord(record, raw);
    FUZZ_CHECK(ParsePatchRecord(raw).payloadOffset == record.payloadOffset);
    if (record.payloadLength == 0) continue;
    FUZZ_CHECK(record.archive < kArchiveCount);
    FUZZ_CHECK(uint64_t{record.payloadOffset} + record.payloadLength <= size);
  }
  CheckSection section;
  if (ReadCheckSection(exe, trailer, records, &section) != CheckSectionStatus::kVerified) return 0;
  FUZZ_CHECK(section.payloads.size() == records.size());
  FUZZ_CHECK(section.states.size() == (section.hasStates ? records.size() : 0));
  return 0;
}
