// The journal: what a run writes into the data folder, durably, before it changes any byte of
// the archives or the index, so that every file can be put back exactly as it was.
//
// The journal is the file "linkpatch.journal" in the data folder (kJournalFileName). It holds,
// for each file the run may change, its name and its length before and after the run; for each
// range the run writes, the bytes there before (the part inside the file's old length: bytes
// appended past it have nothing to give back, the file is cut instead) and the content hash of
// the bytes the run leaves there. The index records an expansion rewrites are such ranges of
// LINKDATA.idx.
//
// Order, for a crash at any moment:
//   1. WriteJournal writes the whole journal, flushes it once, closes it and flushes the folder
//      once (2 flushes, whatever the number of writes). Only then may the run change a file.
//   2. The run writes and flushes its files.
//   3. RemoveJournal (the commit): the journal is removed and the folder flushed.
// A journal found later (FinishInterrupted, before anything else reads the folder) is either
// complete, and rolled back: every file is cut or extended to its old length, every saved range
// written back, every changed file flushed once, then the journal removed and the folder flushed;
// or torn (the run stopped while writing it, so no file was changed yet): it is only removed.
// A rollback stopped midway leaves the journal in place; running it again finishes it, since
// putting the same bytes back twice changes nothing.
//
// Journal layout (every field little-endian):
//
//   header, 16 bytes:
//     +0   8  magic "LPJOURNL"
//     +8   4  version, 1
//     +12  4  0
//   then records, each:
//     +0   4  kind: 1 file, 2 write, 3 complete, 4 about
//     +4   8  body length B
//     +12  B  body
//     +12+B 4 CRC-32 (zlib's) of the record's kind, length and body
//
//   about body (at most one, the first record; an install's journal has it, and keeps it when
//   the journal becomes the install's receipt, receipt.h):
//     +0   16 identity of the patch installed (patch_identity.h)
//     +16  8  when, in seconds since 1970-01-01 UTC
//     +24     three strings, each a 4-byte length (at most 4096) and that many UTF-8 bytes:
//             the patch's name, its version, and the name of the patch file
//   file body (one per file, all before the first write; numbered from 0 in order):
//     +0   8  length before the run
//     +8   8  length after the run
//     +16     name: 1..64 bytes of [A-Za-z0-9._-], not starting with '.' (a name in the folder)
//   write body:
//     +0   4  file number
//     +4   8  offset
//     +12  8  length
//     +20  16 content hash (content_hash.h) of the bytes the run leaves there
//     +36     the bytes there before the run: those of [offset, offset + length) below the
//             file's length before, so B - 36 = min(length, max(0, before - offset))
//   complete body (last record; the file ends with it):
//     +0   4  number of file records
//     +4   8  number of write records
//     +12  16 content hash of every journal byte before this body (the record's kind and
//             length included)
//
// A journal is complete when every record is whole with its CRC, the files come first, each
// write names a known file and saves exactly the bytes it should, and the complete record ends
// the file with the right counts and hash. Anything else is torn: written with one flush, a
// journal cut short by a crash may keep any of its pages, the last among them, so only the hash
// over everything tells that it all reached the disk. A journal of another version is left alone.
//
// Memory follows the number of files, never the bytes saved or the number of writes: the saved
// bytes are streamed through a fixed buffer both ways.
#ifndef LINKPATCH_APP_JOURNAL_H_
#define LINKPATCH_APP_JOURNAL_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/patch/content_hash.h"
#include "platform/file.h"

class FileSystem;
class OverlayFileSystem;

extern const wchar_t kJournalFileName[];  // "linkpatch.journal"

// At most this many files in one journal, each name at most kJournalMaxNameBytes long.
constexpr uint32_t kJournalMaxFiles = 64;
constexpr uint32_t kJournalMaxNameBytes = 64;

struct JournalFile {
  std::wstring name;  // its name in the data folder, e.g. L"LINKDATA1.BIN"
  uint64_t lengthBefore = 0;
  uint64_t lengthAfter = 0;  // the length the run leaves
};

// One range the run writes: [offset, offset + length) of file number `file`.
struct JournalWrite {
  uint32_t file = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
  ContentHash after{};  // the content hash of the bytes the run writes there
};

// Which patch a run installs: kept in its journal, and so in its receipt.
struct JournalAbout {
  bool present = false;
  ContentHash identity{};
  int64_t installedAt = 0;  // seconds since 1970-01-01 UTC
  std::string name;         // UTF-8, each at most kJournalMaxTextBytes
  std::string version;
  std::string patchFile;
};
constexpr uint32_t kJournalMaxTextBytes = 4096;

// What the run will do, as its plan foresaw it. Writes may overlap: each saves the bytes from
// before the run.
struct JournalPlan {
  std::vector<JournalFile> files;
  std::vector<JournalWrite> writes;
  JournalAbout about;  // an install's: the journal then becomes its receipt
};

// The plan of a run carried out over `overlay` (laid over `underneath`), which kept its writes:
// of the files `names` in `folder`, those the run changed, each with its length underneath
// (before) and in the overlay (after), and every range written with the content hash of the
// bytes the run left there. Those are read back in pieces through the overlay, which opens each
// file underneath read-only and shared for it: call it while no one holds them unshared. False,
// with `*error`, when a read fails.
//
// Ranges of one file at most `joinGap` bytes apart are journaled as one (the bytes between are
// saved and put back as they are), so that the journal holds one record, not one per entry. An
// install's journal, which becomes its receipt, joins nothing: a receipt's ranges tell a later
// removal exactly which bytes the install wrote.
constexpr uint64_t kJournalJoinGap = 4096;
bool PlanJournalFromOverlay(OverlayFileSystem& overlay, FileSystem& underneath,
                            const std::wstring& folder, const std::vector<std::wstring>& names,
                            JournalPlan* plan, CFileException* error,
                            uint64_t joinGap = kJournalJoinGap);

// The journal path in `folder` (empty: the current folder).
std::wstring JournalPath(const std::wstring& folder);

// The exact size of the journal WriteJournal writes for `plan` (for a valid plan), so that a run
// can tell its user what it needs. A run that lacks the room fails while writing the journal,
// before any file is changed.
uint64_t JournalBytes(const JournalPlan& plan);

// Why WriteJournal wrote nothing; empty for a valid plan. A plan is valid when it names 1 to
// kJournalMaxFiles distinct files with valid names, each write names one of them, and no write
// reaches past the longer of its file's lengths before and after.
std::wstring CheckJournalPlan(const JournalPlan& plan);

// Writes the journal of `plan` into `folder` as step 1 above. `open[i]` is the run's own open
// file for plan.files[i] (open for reading at least); its length must be lengthBefore, and the
// bytes each write replaces are read through it (its position is left anywhere). Returns false,
// writing nothing, with `*refusal` saying why, when the plan is invalid, a file's length is not
// the plan's, or a journal is there already (FinishInterrupted must deal with it first). An I/O
// error throws CFileException, after removing the journal begun (which is torn and harmless if
// that fails too); no file of the plan has been written to.
bool WriteJournal(FileSystem& fileSystem, const std::wstring& folder, const JournalPlan& plan,
                  const std::vector<CFile*>& open, std::wstring* refusal);

// Where the bytes a journal saves come from: called once for each write of the plan, in order,
// with its number and the count of bytes it saves (below its file's length before), it hands
// exactly that many bytes to `put`, in as many pieces as it likes.
using JournalSavedSource =
    std::function<void(size_t write, uint64_t saved,
                       const std::function<void(const uint8_t* bytes, size_t count)>& put)>;

// The journal's only writer: the whole journal (or receipt) of `plan` into `out` from its
// current position, every byte laid out as above, the saved bytes from `saved`. Nothing is
// flushed. Write errors throw CFileException, and so may `saved`.
void WriteJournalFile(CFile& out, const JournalPlan& plan, const JournalSavedSource& saved);

// The commit of an install whose writes are all flushed: the journal becomes the receipt `name`
// (receipt.h) and the folder is flushed. False with `*error` when either fails; the journal may
// then still be there, and the next FinishInterrupted would undo the run.
bool KeepJournalAs(FileSystem& fileSystem, const std::wstring& folder, const std::wstring& name,
                   CFileException* error);

// The commit of a run whose writes are all flushed: removes the journal and flushes the folder.
// False with `*error` when either fails; the journal may then still be there, and the next
// FinishInterrupted would undo the run.
bool RemoveJournal(FileSystem& fileSystem, const std::wstring& folder, CFileException* error);

enum class JournalOutcome {
  kNone,         // no journal in the folder: nothing done
  kTornRemoved,  // a torn journal, removed: no file had been changed
  kRolledBack,   // every file put back, the journal removed
  kFailed,       // an operation failed (`error`): the journal stays for the next try (but for a
                 // failure of the very last step, the folder flush: the files are back then,
                 // and the journal is gone, or back as a complete one that changes nothing)
  kUnfit,        // a complete journal that does not fit the folder (`problem`): it names a file
                 // outside the folder, or a file is missing or has a length outside its lengths
                 // before and after; nothing written, the journal kept
  kUnsupported,  // a journal of another version (`problem`): left alone
};

// A program that finds kFailed, kUnfit or kUnsupported must not change the folder: the journal
// still speaks for its files.
struct JournalReport {
  JournalOutcome outcome = JournalOutcome::kNone;
  std::vector<std::wstring> filesRestored;  // kRolledBack: the files written or resized, in order
  uint64_t bytesRestored = 0;               // kRolledBack: the saved bytes written back
  std::wstring problem;
  CFileException error;
};

// Rolls back the journal in `folder` as described above. `open` are files the caller holds
// open read-write (a run's archives after a failed write), matched by file name; every other
// file of the journal is opened by name, read-write and unshared (waiting a moment for a holder).
// Files opened here are closed again; `open` stay open, flushed. The journal is opened unshared.
JournalReport RollBack(FileSystem& fileSystem, const std::wstring& folder,
                       const std::vector<CFile*>& open = {});

// The first thing every program does with a data folder: rolls back the journal an interrupted
// run left there, if any (RollBack with no file held).
JournalReport FinishInterrupted(FileSystem& fileSystem, const std::wstring& folder);

#endif  // LINKPATCH_APP_JOURNAL_H_
