/*
 * Plans, checks and writes the journal that lets a change to a folder's files be undone.
 * PlanJournalFromOverlay() lists the changed files and ranges; WriteJournal() checks that plan
 * against the open files and streams it to disk as a header, an optional about record, one record
 * per file, one per write with the bytes it replaces, and a closing record. It must run before the
 * files change, since the replaced bytes are read from them. KeepJournalAs() or RemoveJournal()
 * later ends the journal by renaming or deleting it.
 */
#include "app/change/journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "app/change/journal_records.h"
#include "app/change/journal_stream.h"
#include "platform/endian.h"
#include "platform/file_system.h"
#include "platform/overlay_file_system.h"

const wchar_t kJournalFileName[] = L"linkpatch.journal";

namespace {

void EmitJournalStart(JournalOutput& out, const JournalAbout& about,
                      const std::vector<JournalFile>& files) {
  uint8_t header[kJournalHeaderBytes] = {};
  memcpy(header, kJournalMagic, sizeof kJournalMagic);
  WriteU32LE(header + 8, kJournalVersion);
  out.Put(header, sizeof header);
  if (about.present) {
    // The body length is given before the body, so JournalAboutBodyBytes() must match what is put
    // here: the identity, 8 bytes of time and, for each text, 4 bytes of length and the text.
    // Texts of 5, 3 and 9 bytes take 8 + 9 + 7 + 13 = 37 bytes beyond the identity.
    out.BeginRecord(kJournalAboutRecord, JournalAboutBodyBytes(about));
    out.Put(about.identity.data(), about.identity.size());
    out.PutU64(static_cast<uint64_t>(about.installedAt));
    for (const std::string* text : {&about.name, &about.version, &about.patchFile}) {
      out.PutU32(static_cast<uint32_t>(text->size()));
      out.Put(text->data(), text->size());
    }
    out.EndRecord();
  }
  // The order matters: write records name a file by its place in this list.
  for (const JournalFile& file : files) {
    std::string name = JournalName(file.name);
    out.BeginRecord(kJournalFileRecord, kJournalFileBodyBytes + name.size());
    out.PutU64(file.lengthBefore);
    out.PutU64(file.lengthAfter);
    out.Put(name.data(), name.size());
    out.EndRecord();
  }
}

void EmitJournalEnd(JournalOutput& out, uint32_t files, uint64_t writes) {
  out.BeginRecord(kJournalCompleteRecord, kJournalCompleteBodyBytes);
  // Finished before the counts are put, so the hash does not cover them or itself.
  ContentHash hash = out.FinishHash();
  out.PutU32(files);
  out.PutU64(writes);
  out.Put(hash.data(), hash.size());
  out.EndRecord();
  out.Drain();
}

// The folder's names made durable after a rename or a remove; false with `*error` when not.
bool FlushFolderOf(FileSystem& fileSystem, const std::wstring& folder, CFileException* error) {
  // FlushFolder() reports failure by throwing while Rename() and Remove() return false; turning
  // the throw into false lets callers chain them with &&.
  try {
    fileSystem.FlushFolder(folder);
  } catch (const CFileException& failure) {
    if (error) *error = failure;
    return false;
  }
  return true;
}

// The bytes each write of `plan` replaces, read through the run's own open files.
JournalSavedSource SavedFromOpenFiles(const JournalPlan& plan, const std::vector<CFile*>& open) {
  // Both arguments are captured by reference and must outlive the returned source.
  return [&plan, &open](size_t w, uint64_t saved,
                        const std::function<void(const uint8_t*, size_t)>& put) {
    const JournalWrite& write = plan.writes[w];
    CFile& source = *open[write.file];
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(kJournalChunkBytes, saved)));
    // One seek is enough, as each read moves on from the last. With nothing saved, as for a write
    // wholly past the old end, the file is not touched.
    if (saved) source.Seek(static_cast<int64_t>(write.offset), CFile::kBegin);
    for (uint64_t done = 0; done < saved;) {
      uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kJournalChunkBytes, saved - done));
      if (source.Read(chunk.data(), want) != want)
        throw CFileException(source.GetFileName(), CFileException::kRead, L"the file ends early");
      put(chunk.data(), want);
      done += want;
    }
  };
}

// The content hash of [offset, offset + length) of `path` as the overlay has it, read in pieces.
bool HashOverlaid(OverlayFileSystem& overlay, const std::wstring& path, uint64_t offset,
                  uint64_t length, ContentHash* hash) {
  CContentHasher hasher;
  std::vector<uint8_t> piece;
  for (uint64_t done = 0; done < length;) {
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kJournalChunkBytes, length - done));
    if (!overlay.ReadBytes(path, offset + done, want, &piece) || piece.size() != want) return false;
    hasher.Update(piece.data(), want);
    done += want;
  }
  *hash = hasher.Finish();
  return true;
}

}  // namespace

void WriteJournalFile(CFile& file, const JournalPlan& plan, const JournalSavedSource& saved) {
  JournalOutput out(file);
  EmitJournalStart(out, plan.about, plan.files);
  for (size_t w = 0; w < plan.writes.size(); ++w) {
    const JournalWrite& write = plan.writes[w];
    // There are no old bytes past the file's old end, so this can be less than write.length.
    uint64_t bytes =
        JournalSavedBytes(write.offset, write.length, plan.files[write.file].lengthBefore);
    out.BeginRecord(kJournalWriteRecord, kJournalWriteBodyBytes + bytes);
    out.PutU32(write.file);
    out.PutU64(write.offset);
    out.PutU64(write.length);
    out.Put(write.after.data(), write.after.size());
    uint64_t put = 0;
    saved(w, bytes, [&](const uint8_t* data, size_t count) {
      out.Put(data, count);
      put += count;
    });
    // The record's length has been given already, so a source that puts too few or too many bytes
    // would leave a record that does not match it.
    if (put != bytes)
      throw CFileException(file.GetFileName(), CFileException::kWrite,
                           L"the saved bytes are not as many as the record says");
    out.EndRecord();
  }
  EmitJournalEnd(out, static_cast<uint32_t>(plan.files.size()), plan.writes.size());
}

bool PlanJournalFromOverlay(OverlayFileSystem& overlay, FileSystem& underneath,
                            const std::wstring& folder, const std::vector<std::wstring>& names,
                            JournalPlan* plan, CFileException* error, uint64_t joinGap) {
  *plan = JournalPlan();
  std::vector<std::wstring> changed = overlay.ChangedFiles();
  for (const std::wstring& name : names) {
    std::wstring path = InFolder(folder, name);
    // Paths are compared exactly. A skipped name gets no number: with A, B and C given and B
    // unchanged, A is file 0 and C is file 1.
    if (std::find(changed.begin(), changed.end(), path) == changed.end()) continue;
    uint32_t number = static_cast<uint32_t>(plan->files.size());
    try {
      plan->files.push_back({name, underneath.GetInfo(path).size, overlay.GetInfo(path).size});
      // Ranges a few bytes apart (the records of neighbouring entries) make one write: the bytes
      // between them are saved and put back as they are, and the journal holds one record, not
      // one for every entry.
      std::vector<ByteRange> ranges;
      for (const ByteRange& range : overlay.WrittenRanges(path)) {
        // With a joinGap of 16, ranges 100+20 and 130+10 lie 10 bytes apart and become 100+40; a
        // next one at 200 starts a new write. The subtraction counts on each range starting at or
        // after the end of the one before.
        if (!ranges.empty() &&
            range.offset - (ranges.back().offset + ranges.back().length) <= joinGap) {
          ranges.back().length = range.offset + range.length - ranges.back().offset;
          continue;
        }
        ranges.push_back(range);
      }
      for (const ByteRange& range : ranges) {
        JournalWrite write{number, range.offset, range.length, {}};
        if (!HashOverlaid(overlay, path, range.offset, range.length, &write.after)) {
          if (error)
            *error = CFileException(name, CFileException::kRead,
                                    L"the plan's bytes cannot be read back");
          return false;
        }
        plan->writes.push_back(write);
      }
    } catch (const CFileException& failure) {
      if (error) *error = failure;
      return false;
    }
  }
  return true;
}

std::wstring JournalPath(const std::wstring& folder) {
  return InFolder(folder, kJournalFileName);
}

// Sums a term for each record WriteJournalFile() emits, so a change to a record's layout has to be
// made here too.
uint64_t JournalBytes(const JournalPlan& plan) {
  uint64_t bytes = kJournalHeaderBytes + kJournalRecordHeaderBytes + kJournalCompleteBodyBytes +
                   kJournalCrcBytes;
  if (plan.about.present)
    bytes += kJournalRecordHeaderBytes + JournalAboutBodyBytes(plan.about) + kJournalCrcBytes;
  for (const JournalFile& file : plan.files)
    bytes +=
        kJournalRecordHeaderBytes + kJournalFileBodyBytes + file.name.size() + kJournalCrcBytes;
  for (const JournalWrite& write : plan.writes) {
    // The plan may not have been checked yet, so a write that names no file counts as one with an
    // old length of 0.
    uint64_t before = write.file < plan.files.size() ? plan.files[write.file].lengthBefore : 0;
    bytes += kJournalRecordHeaderBytes + kJournalWriteBodyBytes + kJournalCrcBytes +
             JournalSavedBytes(write.offset, write.length, before);
  }
  return bytes;
}

std::wstring CheckJournalPlan(const JournalPlan& plan) {
  if (plan.files.empty() || plan.files.size() > kJournalMaxFiles)
    return L"a journal names 1 to " + std::to_wstring(kJournalMaxFiles) + L" files";
  for (const std::string* text : {&plan.about.name, &plan.about.version, &plan.about.patchFile})
    if (text->size() > kJournalMaxTextBytes) return L"a journal's about text is too long";
  std::set<std::string> names;
  for (const JournalFile& file : plan.files) {
    std::string name = JournalName(file.name);
    if (name.empty()) return L"a journal cannot name the file \"" + file.name + L"\"";
    // Compared as the journal stores them, so two names that convert to the same bytes also clash.
    if (!names.insert(name).second) return L"the journal names " + file.name + L" twice";
  }
  for (const JournalWrite& write : plan.writes) {
    if (write.file >= plan.files.size()) return L"a write names no file of the journal";
    const JournalFile& file = plan.files[write.file];
    // The sum can wrap: an offset of 2^64 - 10 with a length of 20 gives 10, below the offset, and
    // is refused. The longer of the two lengths is the limit because a file cut from 1000 to 900
    // bytes has a write at 900 of 100.
    uint64_t end = write.offset + write.length;
    if (end < write.offset || end > std::max(file.lengthBefore, file.lengthAfter))
      return L"a write reaches past the end of " + file.name;
  }
  return L"";
}

bool WriteJournal(FileSystem& fileSystem, const std::wstring& folder, const JournalPlan& plan,
                  const std::vector<CFile*>& open, std::wstring* refusal) {
  std::wstring problem = CheckJournalPlan(plan);
  if (problem.empty() && open.size() != plan.files.size())
    problem = L"the journal needs an open file for each of its files";
  // A count mismatch found above skips the loop, which keeps plan.files[i] in range.
  for (size_t i = 0; problem.empty() && i < open.size(); ++i) {
    if (!open[i] || !open[i]->IsOpen())
      problem = plan.files[i].name + L" is not open";
    else if (open[i]->GetLength() != plan.files[i].lengthBefore)
      problem = plan.files[i].name + L" is not as long as the plan says";
  }
  std::wstring path = JournalPath(folder);
  // An earlier journal may still be needed to undo its run, so it is refused before the open that
  // creates the file.
  if (problem.empty() && fileSystem.GetInfo(path).kind != FileKind::kMissing)
    problem = L"an unfinished journal is there already";
  if (!problem.empty()) {
    if (refusal) *refusal = problem;
    return false;
  }

  CFile journal;
  CFileException error;
  // A failed open throws outside the try below, so the clean-up there does not remove a file this
  // call never opened.
  if (!journal.Open(fileSystem, path.c_str(),
                    CFile::kModeReadWrite | CFile::kModeCreate | CFile::kShareExclusive, &error))
    throw error;
  try {
    WriteJournalFile(journal, plan, SavedFromOpenFiles(plan, open));
    // Contents first, then the folder entry: only when both are flushed may the caller change the
    // files.
    journal.Flush();
    journal.Close();
    fileSystem.FlushFolder(folder);
  } catch (const CFileException&) {
    // Unfinished, the journal is torn and would only be removed; finished but not known to be on
    // the disk, rolling it back would write back the bytes that are there. Either way no harm if
    // it stays: it is removed if it can be.
    try {
      // A second failure here must not replace the first, which the `throw` below passes on.
      journal.Close();
    } catch (const CFileException&) {
    }
    fileSystem.Remove(path, nullptr);
    throw;
  }
  return true;
}

bool KeepJournalAs(FileSystem& fileSystem, const std::wstring& folder, const std::wstring& name,
                   CFileException* error) {
  // False can also mean that the rename worked and the folder flush failed; the journal then no
  // longer has its own name.
  return fileSystem.Rename(JournalPath(folder), InFolder(folder, name), error) &&
         FlushFolderOf(fileSystem, folder, error);
}

bool RemoveJournal(FileSystem& fileSystem, const std::wstring& folder, CFileException* error) {
  return fileSystem.Remove(JournalPath(folder), error) && FlushFolderOf(fileSystem, folder, error);
}
