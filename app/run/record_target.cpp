#include "app/run/record_target.h"

#include "app/run/motion_record.h"
#include "archive/archive_file.h"

namespace {

// The refusals that concern the entry itself, whatever the record's kind; kWrite when none.
RecordOutcome EntryRefusal(CZEPHFile_BIN_TQ4& archive, uint32_t n) {
  if (!archive.IsEntryAddressable(n)) return RecordOutcome::kBeyond4GiB;
  // A write there would grow the archive to reach it: nothing the index promised is there.
  if (!archive.LiesInsideArchive(n)) return RecordOutcome::kOutsideArchive;
  return RecordOutcome::kWrite;
}

// New content (or a delta's) for entry n, in range and not refused for its place: the copy's place
// at the archive's end.
void ResolveNewContent(CZEPHFile_BIN_TQ4& archive, const PatchRecord& record, uint32_t n,
                       RecordTarget* target) {
  if (CZEPHFile_BIN_TQ4::StartsSection(n)) {
    target->outcome = RecordOutcome::kCantMoveSectionStart;
    return;
  }
  // A delta's content has the size it declares; its operations are checked against it later
  // (delta_record.h).
  uint32_t size = record.kind == kKindDelta ? record.contentOffset : record.payloadLength;
  uint32_t copyOffset;
  if (!archive.GetExpansionOffset(size, &copyOffset)) {
    target->outcome = RecordOutcome::kContentBeyond4GiB;
    return;
  }
  target->offset = copyOffset;
  target->size = size;
  target->newContent = true;
}

// Bytes at an offset in entry n, in range and not refused for its place: the range in the
// entry's content, after the entry was expanded when it is compressed.
void ResolveBytes(CZEPHFile_BIN_TQ4& archive, const PatchRecord& record, uint32_t n,
                  RecordTarget* target) {
  bool compressed = archive.IsEntryCompressed(n);
  uint64_t contentSize = compressed ? archive.GetEntrySize(n) : archive.GetEntryStoredSize(n);
  if (uint64_t{record.contentOffset} + record.payloadLength > contentSize) {
    target->outcome = RecordOutcome::kRangePastEntry;
    return;
  }
  if (compressed) {
    if (CZEPHFile_BIN_TQ4::StartsSection(n)) {
      target->outcome = RecordOutcome::kCantExpandEntrySectionStart;
      return;
    }
    if (!archive.ExpandEntry(n)) {
      target->outcome = RecordOutcome::kCantExpandEntry;
      return;
    }
    target->expands = true;
  }
  target->offset = archive.GetEntryOffset(n) + record.contentOffset;
  target->size = record.payloadLength;
}

bool KnownKind(uint32_t kind) {
  return kind == kKindWholeEntry || kind == kKindMotion || kind == kKindNewContent ||
         kind == kKindBytes || kind == kKindDelta;
}

}  // namespace

RecordTarget ResolveRecordTarget(CZEPHFile_BIN_TQ4& archive, const PatchRecord& record,
                                 uint32_t n) {
  RecordTarget target;
  if (!KnownKind(record.kind)) {
    target.outcome = RecordOutcome::kUnsupportedKind;
    return target;
  }
  bool moves = record.kind == kKindNewContent || record.kind == kKindDelta;
  bool ranged = moves || record.kind == kKindBytes;
  if (ranged && n >= archive.GetEntryCount()) {
    target.outcome = RecordOutcome::kNoSuchEntry;
    return target;
  }
  // An entry beyond the section reads as empty: at offset 0, with no bytes, inside the archive.
  target.outcome = EntryRefusal(archive, n);
  if (target.outcome == RecordOutcome::kBeyond4GiB) return target;
  target.entryOffset = archive.GetEntryOffset(n);
  target.entryStoredSize = archive.GetEntryStoredSize(n);
  if (target.outcome != RecordOutcome::kWrite) return target;
  if (moves) {
    ResolveNewContent(archive, record, n, &target);
    return target;
  }
  if (record.kind == kKindBytes) {
    ResolveBytes(archive, record, n, &target);
    return target;
  }
  if (record.kind == kKindWholeEntry) {
    if (archive.IsEntryCompressed(n)) {
      target.outcome = RecordOutcome::kCantExpandData;
      return target;
    }
    target.offset = target.entryOffset;
    target.size = target.entryStoredSize;
  } else {
    ResolveMotionTarget(archive, n, &target);
    if (target.outcome != RecordOutcome::kWrite) return target;
  }
  if (target.size != record.payloadLength) target.outcome = RecordOutcome::kLengthMismatch;
  return target;
}

void WriteRecord(CZEPHFile_BIN_TQ4& archive, uint32_t n, const RecordTarget& target,
                 const std::function<void()>& write) {
  if (!target.newContent) {
    archive.Seek(target.offset, CFile::kBegin);
    write();
    return;
  }
  if (!archive.ReplaceEntryContent(n, target.size, write))
    throw CFileException(archive.GetIndexPath(), CFileException::kWrite,
                         L"the index could not be opened to point the entry at its new content");
}

const wchar_t* RecordOutcomeMessage(RecordOutcome outcome) {
  switch (outcome) {
    case RecordOutcome::kWrite:
      return L"Done\n";
    case RecordOutcome::kCantExpandData:
      return L"\tCan't expand data\n";
    case RecordOutcome::kCantExpandMotion:
    case RecordOutcome::kCantExpandSectionStart:
      return L"\tCan't expand motion data\n";
    case RecordOutcome::kCantLocateMotion:
      return L"\tCan't locate motion data\n";
    case RecordOutcome::kUnsupportedKind:
      return L"Unsupport data type\n";
    case RecordOutcome::kLengthMismatch:
      return L"Unmatch data length\n";
    case RecordOutcome::kBeyond4GiB:
      return L"\tEntry lies beyond 4 GiB\n";
    case RecordOutcome::kOutsideArchive:
      return L"\tEntry lies outside its archive\n";
    case RecordOutcome::kNoSuchEntry:
      return L"\tNo such entry\n";
    case RecordOutcome::kRangePastEntry:
      return L"\tData lies past the entry's end\n";
    case RecordOutcome::kCantExpandEntry:
    case RecordOutcome::kCantExpandEntrySectionStart:
      return L"\tCan't expand entry data\n";
    case RecordOutcome::kCantMoveSectionStart:
      return L"\tCan't move the archive's first entry\n";
    case RecordOutcome::kContentBeyond4GiB:
      return L"\tNew data would lie beyond 4 GiB\n";
    case RecordOutcome::kInvalidDelta:
      return L"\tDelta data does not fit the entry\n";
  }
  return L"\n";
}
