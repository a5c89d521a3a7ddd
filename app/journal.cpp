#include "app/journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "platform/endian.h"
#include "platform/file_system.h"
#include "platform/held_file.h"

const wchar_t kJournalFileName[] = L"linkpatch.journal";

namespace {

const uint8_t kMagic[8] = {'L', 'P', 'J', 'O', 'U', 'R', 'N', 'L'};
constexpr uint32_t kVersion = 1;
constexpr uint64_t kHeaderBytes = 16;
constexpr uint64_t kRecordHeaderBytes = 12;
constexpr uint64_t kCrcBytes = 4;
constexpr uint64_t kFileBodyBytes = 16;   // before the name
constexpr uint64_t kWriteBodyBytes = 36;  // before the saved bytes
constexpr uint64_t kCompleteBodyBytes = 28;
enum RecordKind : uint32_t { kFileRecord = 1, kWriteRecord = 2, kCompleteRecord = 3 };

// The saved bytes pass through pieces of this size, both ways.
constexpr uint32_t kChunkBytes = 64 * 1024;

uint64_t SavedBytes(uint64_t offset, uint64_t length, uint64_t lengthBefore) {
  return offset >= lengthBefore ? 0 : std::min(length, lengthBefore - offset);
}

// A name as the journal keeps it, or "" when it is not one of the plain names it takes: what is
// read back can then only name a file in the folder itself.
std::string JournalName(const std::wstring& name) {
  if (name.empty() || name.size() > kJournalMaxNameBytes || name[0] == L'.') return "";
  std::string ascii;
  for (wchar_t c : name) {
    bool plain = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
                 c == L'.' || c == L'_' || c == L'-';
    if (!plain) return "";
    ascii += static_cast<char>(c);
  }
  return ascii;
}

std::wstring PathIn(const std::wstring& folder, const std::wstring& name) {
  return folder.empty() ? name : folder + L"/" + name;
}

// The journal's bytes on their way out: gathered into pieces, hashed for the complete record,
// and CRC'd record by record.
class JournalOutput {
 public:
  explicit JournalOutput(CFile& file) : file_(file) { buffer_.reserve(kChunkBytes); }

  void Put(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    crc_ = crc32(crc_, bytes, static_cast<uInt>(size));
    if (hashing_) hasher_.Update(bytes, size);
    while (size > 0) {
      size_t room = std::min<size_t>(size, kChunkBytes - buffer_.size());
      buffer_.insert(buffer_.end(), bytes, bytes + room);
      bytes += room;
      size -= room;
      if (buffer_.size() == kChunkBytes) Drain();
    }
  }
  void PutU32(uint32_t value) {
    uint8_t field[4];
    WriteU32LE(field, value);
    Put(field, 4);
  }
  void PutU64(uint64_t value) {
    uint8_t field[8];
    WriteU64LE(field, value);
    Put(field, 8);
  }

  void BeginRecord(uint32_t kind, uint64_t bodyLength) {
    crc_ = crc32(0, nullptr, 0);
    PutU32(kind);
    PutU64(bodyLength);
  }
  void EndRecord() { PutU32(static_cast<uint32_t>(crc_)); }

  // The hash of every byte put so far; nothing put later is hashed.
  ContentHash FinishHash() {
    hashing_ = false;
    return hasher_.Finish();
  }

  void Drain() {
    if (!buffer_.empty()) file_.Write(buffer_.data(), static_cast<uint32_t>(buffer_.size()));
    buffer_.clear();
  }

 private:
  CFile& file_;
  std::vector<uint8_t> buffer_;
  uLong crc_ = 0;
  bool hashing_ = true;
  CContentHasher hasher_;
};

void EmitJournal(JournalOutput& out, const JournalPlan& plan, const std::vector<CFile*>& open) {
  uint8_t header[kHeaderBytes] = {};
  memcpy(header, kMagic, sizeof kMagic);
  WriteU32LE(header + 8, kVersion);
  out.Put(header, sizeof header);
  for (const JournalFile& file : plan.files) {
    std::string name = JournalName(file.name);
    out.BeginRecord(kFileRecord, kFileBodyBytes + name.size());
    out.PutU64(file.lengthBefore);
    out.PutU64(file.lengthAfter);
    out.Put(name.data(), name.size());
    out.EndRecord();
  }
  std::vector<uint8_t> chunk(kChunkBytes);
  for (const JournalWrite& write : plan.writes) {
    uint64_t saved = SavedBytes(write.offset, write.length, plan.files[write.file].lengthBefore);
    out.BeginRecord(kWriteRecord, kWriteBodyBytes + saved);
    out.PutU32(write.file);
    out.PutU64(write.offset);
    out.PutU64(write.length);
    out.Put(write.after.data(), write.after.size());
    CFile& source = *open[write.file];
    if (saved) source.Seek(static_cast<int64_t>(write.offset), CFile::kBegin);
    for (uint64_t done = 0; done < saved;) {
      uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kChunkBytes, saved - done));
      if (source.Read(chunk.data(), want) != want)
        throw CFileException(source.GetFileName(), CFileException::kRead, L"the file ends early");
      out.Put(chunk.data(), want);
      done += want;
    }
    out.EndRecord();
  }
  out.BeginRecord(kCompleteRecord, kCompleteBodyBytes);
  ContentHash hash = out.FinishHash();
  out.PutU32(static_cast<uint32_t>(plan.files.size()));
  out.PutU64(plan.writes.size());
  out.Put(hash.data(), hash.size());
  out.EndRecord();
  out.Drain();
}

}  // namespace

std::wstring JournalPath(const std::wstring& folder) {
  return PathIn(folder, kJournalFileName);
}

uint64_t JournalBytes(const JournalPlan& plan) {
  uint64_t bytes = kHeaderBytes + kRecordHeaderBytes + kCompleteBodyBytes + kCrcBytes;
  for (const JournalFile& file : plan.files)
    bytes += kRecordHeaderBytes + kFileBodyBytes + file.name.size() + kCrcBytes;
  for (const JournalWrite& write : plan.writes) {
    uint64_t before = write.file < plan.files.size() ? plan.files[write.file].lengthBefore : 0;
    bytes += kRecordHeaderBytes + kWriteBodyBytes + kCrcBytes +
             SavedBytes(write.offset, write.length, before);
  }
  return bytes;
}

std::wstring CheckJournalPlan(const JournalPlan& plan) {
  if (plan.files.empty() || plan.files.size() > kJournalMaxFiles)
    return L"a journal names 1 to " + std::to_wstring(kJournalMaxFiles) + L" files";
  std::set<std::string> names;
  for (const JournalFile& file : plan.files) {
    std::string name = JournalName(file.name);
    if (name.empty()) return L"a journal cannot name the file \"" + file.name + L"\"";
    if (!names.insert(name).second) return L"the journal names " + file.name + L" twice";
  }
  for (const JournalWrite& write : plan.writes) {
    if (write.file >= plan.files.size()) return L"a write names no file of the journal";
    const JournalFile& file = plan.files[write.file];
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
  for (size_t i = 0; problem.empty() && i < open.size(); ++i) {
    if (!open[i] || !open[i]->IsOpen())
      problem = plan.files[i].name + L" is not open";
    else if (open[i]->GetLength() != plan.files[i].lengthBefore)
      problem = plan.files[i].name + L" is not as long as the plan says";
  }
  std::wstring path = JournalPath(folder);
  if (problem.empty() && fileSystem.GetInfo(path).kind != FileKind::kMissing)
    problem = L"an unfinished journal is there already";
  if (!problem.empty()) {
    if (refusal) *refusal = problem;
    return false;
  }

  CFile journal;
  CFileException error;
  if (!journal.Open(fileSystem, path.c_str(),
                    CFile::kModeReadWrite | CFile::kModeCreate | CFile::kShareExclusive, &error))
    throw error;
  try {
    JournalOutput out(journal);
    EmitJournal(out, plan, open);
    journal.Flush();
    journal.Close();
    fileSystem.FlushFolder(folder);
  } catch (const CFileException&) {
    // Unfinished, the journal is torn and would only be removed; finished but not known to be on
    // the disk, rolling it back would write back the bytes that are there. Either way no harm if
    // it stays: it is removed if it can be.
    try {
      journal.Close();
    } catch (const CFileException&) {
    }
    fileSystem.Remove(path, nullptr);
    throw;
  }
  return true;
}

bool RemoveJournal(FileSystem& fileSystem, const std::wstring& folder, CFileException* error) {
  if (!fileSystem.Remove(JournalPath(folder), error)) return false;
  try {
    fileSystem.FlushFolder(folder);
  } catch (const CFileException& failure) {
    if (error) *error = failure;
    return false;
  }
  return true;
}

namespace {

// The journal's bytes on their way in, through a fixed buffer, hashed and CRC'd as they pass.
class JournalInput {
 public:
  JournalInput(CFile& file, uint64_t length) : file_(file), left_(length) {
    buffer_.resize(kChunkBytes);
  }

  uint64_t Left() const { return left_ + (end_ - at_); }

  // False when the journal ends first.
  bool Get(void* data, size_t size) {
    if (size > Left()) return false;
    uint8_t* out = static_cast<uint8_t*>(data);
    while (size > 0) {
      if (at_ == end_) Fill();
      size_t piece = std::min(size, end_ - at_);
      memcpy(out, buffer_.data() + at_, piece);
      crc_ = crc32(crc_, out, static_cast<uInt>(piece));
      if (hashing_) hasher_.Update(out, piece);
      at_ += piece;
      out += piece;
      size -= piece;
    }
    return true;
  }
  bool GetU32(uint32_t* value) {
    uint8_t field[4];
    if (!Get(field, 4)) return false;
    *value = ReadU32LE(field);
    return true;
  }
  bool GetU64(uint64_t* value) {
    uint8_t field[8];
    if (!Get(field, 8)) return false;
    *value = ReadU64LE(field);
    return true;
  }

  void BeginRecord() { crc_ = crc32(0, nullptr, 0); }
  // Reads the record's CRC; true when it matches what was read since BeginRecord.
  bool EndRecord() {
    uint32_t expected = static_cast<uint32_t>(crc_);
    uint32_t stored;
    return GetU32(&stored) && stored == expected;
  }
  ContentHash FinishHash() {
    hashing_ = false;
    return hasher_.Finish();
  }

 private:
  void Fill() {
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kChunkBytes, left_));
    if (file_.Read(buffer_.data(), want) != want)
      throw CFileException(file_.GetFileName(), CFileException::kRead, L"the file ends early");
    at_ = 0;
    end_ = want;
    left_ -= want;
  }

  CFile& file_;
  uint64_t left_;  // not yet in the buffer
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, end_ = 0;
  uLong crc_ = 0;
  bool hashing_ = true;
  CContentHasher hasher_;
};

// What the first reading of a journal found.
struct ScannedJournal {
  enum State { kComplete, kTorn, kOtherVersion } state = kTorn;
  std::vector<JournalFile> files;
  std::vector<bool> saves;  // per file: a write saved bytes of it
  std::wstring problem;     // kComplete: why it cannot be applied, if it cannot
};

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
  if (bodyLength < kFileBodyBytes + 1 || bodyLength > kFileBodyBytes + kJournalMaxNameBytes ||
      scanned->files.size() == kJournalMaxFiles || !in.GetU64(&file.lengthBefore) ||
      !in.GetU64(&file.lengthAfter))
    return false;
  std::string name(bodyLength - kFileBodyBytes, '\0');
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
  if (bodyLength < kWriteBodyBytes || !GetWriteHeader(in, &write) ||
      write.file >= scanned->files.size())
    return false;
  const JournalFile& file = scanned->files[write.file];
  uint64_t end = write.offset + write.length;
  if (end < write.offset || end > std::max(file.lengthBefore, file.lengthAfter) ||
      bodyLength - kWriteBodyBytes != SavedBytes(write.offset, write.length, file.lengthBefore))
    return false;
  uint8_t chunk[4096];
  for (uint64_t left = bodyLength - kWriteBodyBytes; left > 0;) {
    size_t piece = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, left));
    if (!in.Get(chunk, piece)) return false;
    left -= piece;
  }
  if (bodyLength > kWriteBodyBytes) scanned->saves[write.file] = true;
  return true;
}

// Reads the whole journal and tells whether it is complete. Read errors throw.
ScannedJournal ScanJournal(CFile& journal) {
  ScannedJournal scanned;
  JournalInput in(journal, journal.GetLength());
  uint8_t header[kHeaderBytes];
  if (!in.Get(header, sizeof header) || memcmp(header, kMagic, sizeof kMagic) != 0) return scanned;
  if (ReadU32LE(header + 8) != kVersion) {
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
        bodyLength > in.Left() - std::min(in.Left(), kCrcBytes))
      return scanned;
    if (kind == kCompleteRecord) break;
    bool whole = kind == kFileRecord    ? writes == 0 && ScanFileRecord(in, bodyLength, &scanned)
                 : kind == kWriteRecord ? ScanWriteRecord(in, bodyLength, &scanned)
                                        : false;
    if (!whole || !in.EndRecord()) return scanned;
    if (kind == kWriteRecord) ++writes;
  }
  ContentHash expected = in.FinishHash();
  uint32_t fileCount;
  uint64_t writeCount;
  ContentHash hash;
  if (bodyLength != kCompleteBodyBytes || !in.GetU32(&fileCount) || !in.GetU64(&writeCount) ||
      !in.Get(hash.data(), hash.size()) || !in.EndRecord() || in.Left() != 0 || hash != expected ||
      fileCount != scanned.files.size() || writeCount != writes || scanned.files.empty())
    return scanned;
  scanned.state = ScannedJournal::kComplete;
  return scanned;
}

}  // namespace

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
      if (!found && !OpenByName(fileSystem, PathIn(folder, file.name), &found)) {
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
uint64_t RestoreSavedBytes(CFile& journal, RollbackFiles& files, std::vector<bool>* changed) {
  journal.Seek(0, CFile::kBegin);
  JournalInput in(journal, journal.GetLength());
  uint8_t header[kHeaderBytes];
  in.Get(header, sizeof header);
  std::vector<uint8_t> chunk(kChunkBytes);
  uint64_t restored = 0;
  for (;;) {
    uint32_t kind = 0;
    uint64_t bodyLength = 0;
    in.GetU32(&kind);
    in.GetU64(&bodyLength);
    if (kind == kCompleteRecord) return restored;
    uint64_t left = bodyLength;
    if (kind == kWriteRecord) {
      WriteHeader write;
      GetWriteHeader(in, &write);
      left -= kWriteBodyBytes;
      CFile& file = files.File(write.file);
      if (left) {
        file.Seek(static_cast<int64_t>(write.offset), CFile::kBegin);
        (*changed)[write.file] = true;
      }
      restored += left;
      while (left > 0) {
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(kChunkBytes, left));
        in.Get(chunk.data(), piece);
        file.Write(chunk.data(), piece);
        left -= piece;
      }
    }
    for (; left > 0;) {  // a file record's body
      uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(kChunkBytes, left));
      in.Get(chunk.data(), piece);
      left -= piece;
    }
    uint32_t crc;
    in.GetU32(&crc);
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
