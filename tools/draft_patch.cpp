/*
 * Builds a patch in the overlay, tries it there, and then writes it to a real file with the hashes
 * of what each record replaces and leaves. Write must succeed first, since it sets the path, stub,
 * records and body that the other methods work from. Run applies that draft to a data folder,
 * Payload reads one record's bytes back, and WriteOut copies the body and adds a new tail made
 * with the given states.
 */
#include "tools/draft_patch.h"

#include "app/check_section_writer.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "platform/utf8.h"

bool DraftPatch::Write(const std::string& path, const StubSource& stub, LayoutType layoutType,
                       const std::vector<PatchPayload>& records, const PayloadSource& source,
                       std::string* reason, const PatchAbout& about) {
  reason->clear();
  // Comes before any field is set, so records refused here leave an earlier draft as it was.
  if (!PatchFits(stub, records, reason)) return false;
  path_ = path;
  stub_ = stub;
  layoutType_ = layoutType;
  about_ = about;
  records_.clear();
  for (const PatchPayload& record : records)
    records_.push_back(
        {record.archive, record.entry, record.kind, record.path, record.length, {}, 0});
  CFile file;
  CFileException error;
  if (!file.Open(overlay_, Utf8ToWide(path).c_str(),
                 CFile::kModeCreate | CFile::kModeReadWrite | CFile::kShareExclusive, &error))
    throw error;
  std::optional<PatchBody> body =
      WritePatchBody(stub, records, source,
                     [&file](const uint8_t* bytes, uint32_t count) { file.Write(bytes, count); });
  // The reason is still empty on this return, because WritePatchBody is not given it.
  if (!body) return false;
  body_ = std::move(*body);
  // The section without before and after hashes: the patcher checks the rest before its run.
  Bytes tail = CheckedTableAndTrailer(layoutType, body_.end, body_.table, body_.payloadHashes,
                                      nullptr, about_);
  file.Write(tail.data(), static_cast<uint32_t>(tail.size()));
  // The file was opened with kShareExclusive, so it is closed before Run opens the same path.
  file.Close();
  return true;
}

DryRun DraftPatch::Run(const std::string& dataDir) {
  // The draft lies in the overlay alone.
  CFile draft;
  CFileException error;
  if (!draft.Open(overlay_, Utf8ToWide(path_).c_str(), CFile::kModeRead | CFile::kShareDenyNone,
                  &error))
    throw error;
  // Handing over overlay_ itself means the run's archive writes land beside the draft and outlast
  // this call. The null argument asks for hashes of the replaced bytes without keeping the bytes.
  return RunDry(path_, dataDir, &overlay_, nullptr, &draft);
}

Bytes DraftPatch::Payload(size_t index) {
  // The index is not checked here: it must be below the table size of the last Write.
  const PatchRecord& record = body_.table[index];
  Bytes payload;
  if (!overlay_.ReadBytes(Utf8ToWide(path_), record.payloadOffset, record.payloadLength,
                          &payload) ||
      payload.size() != record.payloadLength)
    throw CFileException(L"scratch file", CFileException::kRead, L"the draft patch is gone");
  return payload;
}

bool DraftPatch::WriteOut(const std::string& outPath, const std::vector<std::string>& inputs,
                          const std::vector<RecordStates>& states, std::string* reason) {
  OutputFile out(RealFileSystem());
  if (!CreatePatchOutput(&out, outPath, stub_, records_, inputs, reason)) return false;
  // Stops at body_.end, which leaves out the draft's own tail; the one built below takes its
  // place.
  CopyFileTo(overlay_, path_, body_.end, false,
             [&out](const uint8_t* bytes, uint32_t count) { out.Write(bytes, count); });
  Bytes tail = CheckedTableAndTrailer(layoutType_, body_.end, body_.table, body_.payloadHashes,
                                      &states, about_);
  out.Write(tail.data(), static_cast<uint32_t>(tail.size()));
  // Comes last, so an exception from the copy or from the tail leaves the output uncommitted.
  out.Commit(true);
  return true;
}
