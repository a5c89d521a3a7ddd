// Rolling a journal back: read it whole once to know it complete, then again to put the saved
// bytes back.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/change/journal.h"
#include "app/change/journal_records.h"
#include "app/change/journal_stream.h"
#include "platform/endian.h"
#include "platform/file_system.h"
#include "platform/held_file.h"

namespace {

// One write record's fields, up to its saved bytes.
struct WriteHeader {
  uint32_t file = 0;
  uint64_t offset = 0, length = 0;
  ContentHash after{};
};

bool GetWriteHeader(JournalInput& in, WriteHeader* write) {
  return in.GetU32(&write->file) && in.GetU64(&write->offset) && in.GetU64(&write->length) &&
         in.Get(write->after.data(), write->after.size());
}

// Reads a file record's body of `bodyLength` bytes; false when it is not one.
bool ScanFileRecord(JournalInput& in, uint64_t bodyLength, ScannedJournal* scanned) {
  JournalFile file;
  if (bodyLength < kJournalFileBodyBytes + 1 ||
      bodyLength > kJournalFileBodyBytes + kJournalMaxNameBytes ||
      scanned->files.size() == kJournalMaxFiles || !in.GetU64(&file.lengthBefore) ||
      !in.GetU64(&file.lengthAfter))
    return false;
  std::string name(bodyLength - kJournalFileBodyBytes, '\0');
  if (!in.Get(name.data(), name.size())) return false;
  file.name.assign(name.begin(), name.end());
  if (JournalName(file.name) != name) scanned->problem = L"it names a file outside the folder";
  for (const JournalFile& other : scanned->files)
    if (other.name == file.name) scanned->problem = L"it names " + file.name + L" twice";
  scanned->files.push_back(file);
  scanned->saves.push_back(false);
  return true;
}

// Reads a write record's body, passing over its saved bytes; false when it is not one.
bool ScanWriteRecord(JournalInput& in, uint64_t bodyLength, ScannedJournal* scanned) {
  WriteHeader write;
  if (bodyLength < kJournalWriteBodyBytes || !GetWriteHeader(in, &write) ||
      write.file >= scanned->files.size())
    return false;
  const JournalFile& file = scanned->files[write.file];
  uint64_t end = write.offset + write.length;
  if (end < write.offset || end > std::max(file.lengthBefore, file.lengthAfter) ||
      bodyLength - kJournalWriteBodyBytes !=
          JournalSavedBytes(write.offset, write.length, file.lengthBefore))
    return false;
  if (scanned->keepWrites)
    scanned->writes.push_back({write.file, write.offset, write.length, write.after, in.Position(),
                               bodyLength - kJournalWriteBodyBytes});
  uint8_t chunk[4096];
  for (uint64_t left = bodyLength - kJournalWriteBodyBytes; left > 0;) {
    size_t piece = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, left));
    if (!in.Get(chunk, piece)) return false;
    left -= piece;
  }
  if (bodyLength > kJournalWriteBodyBytes) scanned->saves[write.file] = true;
  return true;
}

// Reads an about record's body; false when it is not one.
bool ScanAboutRecord(JournalInput& in, uint64_t bodyLength, ScannedJournal* scanned) {
  JournalAbout& about = scanned->about;
  uint64_t when = 0;
  if (bodyLength < kJournalAboutBodyBytes + 12 || !in.Get(about.identity.data(), 16) ||
      !in.GetU64(&when))
    return false;
  about.installedAt = static_cast<int64_t>(when);
  uint64_t left = bodyLength - kJournalAboutBodyBytes;
  for (std::string* text : {&about.name, &about.version, &about.patchFile}) {
    uint32_t length = 0;
    if (left < 4 || !in.GetU32(&length) || length > kJournalMaxTextBytes || length > left - 4)
      return false;
    text->assign(length, '\0');
    if (!in.Get(text->data(), length)) return false;
    left -= 4 + length;
  }
  about.present = true;
  return left == 0;
}

}  // namespace

ScannedJournal ScanJournal(CFile& journal, bool keepWrites) {
  ScannedJournal scanned;
  scanned.keepWrites = keepWrites;
  journal.Seek(0, CFile::kBegin);
  JournalInput in(journal, journal.GetLength());
  uint8_t header[kJournalHeaderBytes];
  if (!in.Get(header, sizeof header) || memcmp(header, kJournalMagic, sizeof kJournalMagic) != 0)
    return scanned;
  if (ReadU32LE(header + 8) != kJournalVersion) {
    scanned.state = ScannedJournal::kOtherVersion;
    scanned.problem = L"it is of version " + std::to_wstring(ReadU32LE(header + 8));
    return scanned;
  }
  uint64_t writes = 0;
  uint64_t bodyLength = 0;
  for (;;) {
    in.BeginRecord();
    uint32_t kind;
    if (!in.GetU32(&kind) || !in.GetU64(&bodyLength) ||
        bodyLength > in.Left() - std::min(in.Left(), kJournalCrcBytes))
      return scanned;
    if (kind == kJournalCompleteRecord) break;
    bool first = writes == 0 && scanned.files.empty() && !scanned.about.present;
    bool whole = kind == kJournalAboutRecord ? first && ScanAboutRecord(in, bodyLength, &scanned)
                 : kind == kJournalFileRecord
                     ? writes == 0 && ScanFileRecord(in, bodyLength, &scanned)
                 : kind == kJournalWriteRecord ? ScanWriteRecord(in, bodyLength, &scanned)
                                               : false;
    if (!whole || !in.EndRecord()) return scanned;
    if (kind == kJournalWriteRecord) ++writes;
  }
  ContentHash expected = in.FinishHash();
  uint32_t fileCount;
  uint64_t writeCount;
  ContentHash hash;
  if (bodyLength != kJournalCompleteBodyBytes || !in.GetU32(&fileCount) ||
      !in.GetU64(&writeCount) || !in.Get(hash.data(), hash.size()) || !in.EndRecord() ||
      in.Left() != 0 || hash != expected || fileCount != scanned.files.size() ||
      writeCount != writes || scanned.files.empty())
    return scanned;
  scanned.state = ScannedJournal::kComplete;
  return scanned;
}

namespace {

// The files of a journal being rolled back: the caller's where it holds them, else opened here.
class RollbackFiles {
 public:
  // Opens or finds every file and checks its length against the journal. False with
  // `report->outcome` set when a file is missing (kUnfit) or does not fit; open failures throw.
  bool Gather(FileSystem& fileSystem, const std::wstring& folder, const ScannedJournal& scanned,
              const std::vector<CFile*>& open, JournalReport* report) {
    for (const JournalFile& file : scanned.files) {
      CFile* found = nullptr;
      for (CFile* held : open)
        if (held && held->IsOpen() && held->GetFileName() == file.name) found = held;
      if (!found && !OpenByName(fileSystem, InFolder(folder, file.name), &found)) {
        report->outcome = JournalOutcome::kUnfit;
        report->problem = file.name + L" is missing";
        return false;
      }
      uint64_t length = found->GetLength();
      if (length < std::min(file.lengthBefore, file.lengthAfter) ||
          length > std::max(file.lengthBefore, file.lengthAfter)) {
        report->outcome = JournalOutcome::kUnfit;
        report->problem = file.name + L" is " + std::to_wstring(length) +
                          L" bytes long, neither as before nor as after the journal's run";
        return false;
      }
      files_.push_back(found);
      lengths_.push_back(length);
    }
    return true;
  }

  CFile& File(uint32_t number) { return *files_[number]; }
  uint64_t Length(uint32_t number) const { return lengths_[number]; }
  size_t Count() const { return files_.size(); }

  // Closes the files opened here, reporting a failure the OS keeps for the close.
  void CloseOwned() {
    for (std::unique_ptr<CFile>& file : owned_) file->Close();
  }

 private:
  // False when there is no such file; other failures throw.
  bool OpenByName(FileSystem& fileSystem, const std::wstring& path, CFile** found) {
    if (fileSystem.GetInfo(path).kind == FileKind::kMissing) return false;
    auto file = std::make_unique<CFile>();
    CFileException error;
    if (!OpenWaitingWhileHeld(
            [&](CFileException* failure) {
              return file->Open(fileSystem, path.c_str(),
                                CFile::kModeReadWrite | CFile::kShareExclusive, failure);
            },
            &error))
      throw error;
    *found = file.get();
    owned_.push_back(std::move(file));
    return true;
  }

  std::vector<CFile*> files_;
  std::vector<uint64_t> lengths_;
  std::vector<std::unique_ptr<CFile>> owned_;
};

// Writes every saved range back, reading the journal a second time: it was found complete and
// is held unshared, so only its write records are looked at.
// The second reading finds what the first did, unless the journal changed under the lock
// meanwhile (a program that ignores it): then nothing more is written.
void Need(bool read, CFile& journal) {
  if (!read)
    throw CFileException(journal.GetFileName(), CFileException::kRead,
                         L"the journal changed while it was read");
}

uint64_t RestoreSavedBytes(CFile& journal, RollbackFiles& files, std::vector<bool>* changed) {
  journal.Seek(0, CFile::kBegin);
  JournalInput in(journal, journal.GetLength());
  uint8_t header[kJournalHeaderBytes];
  Need(in.Get(header, sizeof header), journal);
  std::vector<uint8_t> chunk(kJournalChunkBytes);
  uint64_t restored = 0;
  for (;;) {
    uint32_t kind = 0;
    uint64_t left = 0;  // of the record's body
    Need(in.GetU32(&kind) && in.GetU64(&left), journal);
    if (kind == kJournalCompleteRecord) return restored;
    Need(kind == kJournalFileRecord || kind == kJournalWriteRecord || kind == kJournalAboutRecord,
         journal);
    if (kind == kJournalWriteRecord) {
      WriteHeader write;
      Need(left >= kJournalWriteBodyBytes && GetWriteHeader(in, &write) &&
               write.file < files.Count(),
           journal);
      left -= kJournalWriteBodyBytes;
      CFile& file = files.File(write.file);
      if (left) {
        file.Seek(static_cast<int64_t>(write.offset), CFile::kBegin);
        (*changed)[write.file] = true;
      }
      restored += left;
      while (left > 0) {
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(kJournalChunkBytes, left));
        Need(in.Get(chunk.data(), piece), journal);
        file.Write(chunk.data(), piece);
        left -= piece;
      }
    }
    while (left > 0) {  // a file record's body
      uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(kJournalChunkBytes, left));
      Need(in.Get(chunk.data(), piece), journal);
      left -= piece;
    }
    uint32_t crc;
    Need(in.GetU32(&crc), journal);
  }
}

// Puts every file back: lengths first (cutting what was appended frees room on a full disk),
// then the saved bytes, then one flush per changed file.
void PutFilesBack(CFile& journal, const ScannedJournal& scanned, RollbackFiles& files,
                  JournalReport* report) {
  std::vector<bool> changed(files.Count(), false);
  for (uint32_t i = 0; i < files.Count(); ++i) {
    if (files.Length(i) == scanned.files[i].lengthBefore) continue;
    files.File(i).SetLength(scanned.files[i].lengthBefore);
    changed[i] = true;
  }
  report->bytesRestored = RestoreSavedBytes(journal, files, &changed);
  for (uint32_t i = 0; i < files.Count(); ++i) {
    if (!changed[i]) continue;
    files.File(i).Flush();
    report->filesRestored.push_back(scanned.files[i].name);
  }
  files.CloseOwned();
}

// Removes the journal (closed) and makes that durable; kFailed on a failure.
void RemoveClosedJournal(FileSystem& fileSystem, const std::wstring& folder, JournalOutcome outcome,
                         JournalReport* report) {
  CFileException error;
  if (!RemoveJournal(fileSystem, folder, &error)) {
    report->outcome = JournalOutcome::kFailed;
    report->error = error;
    return;
  }
  report->outcome = outcome;
}

}  // namespace

JournalReport RollBack(FileSystem& fileSystem, const std::wstring& folder,
                       const std::vector<CFile*>& open) {
  JournalReport report;
  std::wstring path = JournalPath(folder);
  if (fileSystem.GetInfo(path).kind == FileKind::kMissing) return report;
  try {
    CFile journal;
    CFileException error;
    if (!journal.Open(fileSystem, path.c_str(), CFile::kModeRead | CFile::kShareExclusive, &error))
      throw error;
    ScannedJournal scanned = ScanJournal(journal);
    if (scanned.state == ScannedJournal::kTorn) {
      journal.Close();
      RemoveClosedJournal(fileSystem, folder, JournalOutcome::kTornRemoved, &report);
      return report;
    }
    if (scanned.state == ScannedJournal::kOtherVersion || !scanned.problem.empty()) {
      report.outcome = scanned.state == ScannedJournal::kOtherVersion ? JournalOutcome::kUnsupported
                                                                      : JournalOutcome::kUnfit;
      report.problem = kJournalFileName + std::wstring(L": ") + scanned.problem;
      return report;
    }
    RollbackFiles files;
    if (!files.Gather(fileSystem, folder, scanned, open, &report)) return report;
    PutFilesBack(journal, scanned, files, &report);
    journal.Close();
    RemoveClosedJournal(fileSystem, folder, JournalOutcome::kRolledBack, &report);
  } catch (const CFileException& error) {
    report.outcome = JournalOutcome::kFailed;
    report.error = error;
  }
  return report;
}

JournalReport FinishInterrupted(FileSystem& fileSystem, const std::wstring& folder) {
  return RollBack(fileSystem, folder, {});
}
