/*
 * Streams a patch's body into a file in the overlay, ends it with a check section, and later
 * copies that body out under a new ending. Write must succeed first: it leaves in body_ the record
 * table, the payload hashes and the offset where the body ends, which Payload and WriteOut rely
 * on. Run goes by the path instead and loads the draft afresh each time.
 */
#include "tools/patch/draft_patch.h"

#include "app/patch/check_section_writer.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "platform/utf8.h"
#include "tools/patch/patch_file.h"

Result DraftPatch::Write(const std::string& path, const StubSource& stub, LayoutType layoutType,
                         const std::vector<PatchPayload>& records, const PayloadSource& source,
                         const PatchAbout& about) {
  // Checked before a member or the overlay is touched, so a patch that does not fit leaves an
  // earlier draft as it was.
  if (Result fits = PatchFits(stub, records, path); !fits.ok()) return fits;
  path_ = path;
  stub_ = stub;
  layoutType_ = layoutType;
  about_ = about;
  records_.clear();
  // The paths are kept for WriteOut, where an output that names a payload file has to be refused.
  for (const PatchPayload& record : records)
    records_.push_back({record.archive,
                        record.entry,
                        record.kind,
                        record.path,
                        record.length,
                        {},
                        0,
                        std::nullopt});
  CFile file;
  CFileException error;
  if (!file.Open(overlay_, Utf8ToWide(path).c_str(),
                 CFile::kModeCreate | CFile::kModeReadWrite | CFile::kShareExclusive, &error))
    throw error;
  Result written = WritePatchBody(
      files_, stub, records, source,
      [&file](const uint8_t* bytes, uint32_t count) { file.Write(bytes, count); }, &body_);
  if (!written.ok()) return written;
  // The section without before and after hashes: the patcher checks the rest before its run.
  Bytes tail = CheckedTableAndTrailer(layoutType, body_.end, body_.table, body_.payloadHashes,
                                      nullptr, about_);
  file.Write(tail.data(), static_cast<uint32_t>(tail.size()));
  file.Close();
  return Result();
}

DryRun DraftPatch::Run(const std::string& dataDir) {
  // The draft lies in the overlay alone, loaded as the patcher loads a patch.
  PatchFile draft;
  if (!LoadPatchFile(overlay_, path_, PatchUse::kRun, &draft).ok())
    throw CFileException(L"scratch file", CFileException::kRead, L"the draft patch is damaged");
  return RunDry(draft, overlay_, dataDir);
}

Bytes DraftPatch::Payload(size_t index) {
  const PatchRecord& record = body_.table[index];
  Bytes payload;
  // The table's offsets count from the start of the draft file. A short read is an error too, and
  // `index` must be below RecordCount().
  if (!overlay_.ReadBytes(Utf8ToWide(path_), record.payloadOffset, record.payloadLength,
                          &payload) ||
      payload.size() != record.payloadLength)
    throw CFileException(L"scratch file", CFileException::kRead, L"the draft patch is gone");
  return payload;
}

Result DraftPatch::WriteOut(const std::string& outPath, const std::vector<std::string>& inputs,
                            const std::vector<RecordStates>& states) {
  OutputFile out(files_);
  if (Result created = CreatePatchOutput(&out, outPath, stub_, records_, inputs); !created.ok())
    return created;
  // Stops at body_.end, which leaves the draft's own table and trailer behind. The payloads come
  // from the draft, so they are the bytes the dry run used even if the payload files have changed
  // since.
  CopyFileTo(overlay_, path_, body_.end, false,
             [&out](const uint8_t* bytes, uint32_t count) { out.Write(bytes, count); });
  Bytes tail = CheckedTableAndTrailer(layoutType_, body_.end, body_.table, body_.payloadHashes,
                                      &states, about_);
  out.Write(tail.data(), static_cast<uint32_t>(tail.size()));
  out.Commit(true);
  return Result();
}
