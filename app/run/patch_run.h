// The run room (app/run/): the patch run (load, hold, plan, write), the decision of each record's
// target and its bytes, and the run's report and its JSON. It makes its change to the folder
// through the folder change (app/change/), asks the receipt store (app/receipts/) what the
// installed patches changed, and reads the patch file (app/patch/); the patcher program
// (app/program/) and the tool use it.
//
// The patch run: everything the patcher does between start-up and the key wait.
//
// The run is four steps, the last three on one hold of the data folder:
//   load   the patch block is read from the patch file, its check section (check_section.h)
//          verified, and every payload copied once into the run's own store, hashed as it is
//          copied (staged_payloads.h): nothing read from the patch file later can reach an
//          archive. A damaged patch is refused before any archive is opened.
//   hold   LINKDATA0..3.BIN and LINKDATA.idx are opened once, read-write and unshared, and kept
//          until the run ends (held_file_system.h), their entry counts checked against the
//          patch's layout, archive by archive.
//   plan   the records are decided in table order over an overlay of the held files, exactly as
//          the writes will decide them, each write made in the overlay so that records sharing
//          entries or bytes see what their predecessors leave. A patch with before and after
//          hashes compares every target with them: a record whose target holds its after bytes
//          is "Already applied"; one that holds neither, or that the run would refuse, blocks the
//          run, and then only the blocking records are printed, each with its reason, and
//          nothing at all is written. The plan also totals what the run will append to the
//          archives and refuses the run, before any write, when the disk has not that room.
//   write  the records are applied in table order, one "Processing patch" line each; just before
//          each write the target is decided again and its bytes compared with what the plan saw,
//          so that a program that ignores the hold is caught and the run stops before that write.
//          The archives written to are flushed at the end, then "Success!".
//
// A run that is asked only to plan stops after the plan and reports the lines and the status the
// whole run would give, having written nothing.
//
// The run reaches files only through the file system it is given and prints only to the console
// it is given: the patcher passes the real ones; the authors' tool passes an overlay (which keeps
// every write to itself) and reads the run's report instead of its text.
#ifndef LINKPATCH_APP_PATCH_RUN_H_
#define LINKPATCH_APP_PATCH_RUN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/patch/content_hash.h"
#include "app/patch/patch_about.h"
#include "app/patch/patch_data.h"
#include "app/run/record_target.h"

class CZEPHFile_BIN_TQ4;
class Console;
class FileSystem;
struct LoadedPatch;

// Exit status of a run that got past start-up: what scripts and mod managers read.
constexpr int kRunSucceeded = 0;  // "Success!" printed, every record written or already applied
constexpr int kRunRefused = 1;    // refused, or stopped before the first write: nothing written
constexpr int kRunFailed = 2;     // an I/O error or lack of memory stopped the run midway
constexpr int kRunSkipped = 3;    // "Success!" printed, but some records were skipped (a patch
                                  // without before and after hashes)

// What the plan found for one record.
enum class PlannedState {
  kToWrite,         // the run writes it (for a hashed patch: the target holds its before bytes)
  kAlreadyApplied,  // the target holds the record's after bytes
  kChanged,         // it holds neither
  kRefused,         // the run refuses the record (its outcome says why)
};

// One record with a payload, as the run (or the plan) took it.
struct RecordReport {
  size_t index = 0;  // in the record table
  PatchRecord record;
  uint32_t entry = 0;  // converted to the patch's layout, as the line prints it
  RecordTarget target;
  PlannedState state = PlannedState::kToWrite;
  // Where the record's "Processing patch" line is in the report's lines: what the run printed
  // for it, or for a run that only planned, what it would print. kNoLine for a record the run
  // did not print (a patch whose plan refused it prints only the records that block it).
  size_t line = kNoLine;
  static constexpr size_t kNoLine = SIZE_MAX;
  // kChanged, or kToWrite with `over`: the bytes under the installed patches' receipts (as they
  // were before any of them) are the record's before bytes, so the patch can go on top of them.
  bool overInstalled = false;
  // kChanged: the receipt (receipt.h) of the latest installed patch that wrote to the record's
  // entry, by number, as its line names it; 0 when no receipt tells of one.
  uint32_t blockingReceipt = 0;
  // The run wrote the record and its bytes stay: set at its write, cleared when the run rolls
  // back. What the plan found (`state`) is left as it was.
  bool written = false;
};

// A run's lines, in UTF-8 without their line breaks, kept end to end in one string: a run of
// thousands of records costs their bytes, not an allocation each.
class RunLines {
 public:
  void push_back(const std::string& line) {
    text_ += line;
    ends_.push_back(text_.size());
  }
  // Room for `lines` lines of `bytes` bytes in all, so that growing never holds two copies.
  void reserve(size_t lines, size_t bytes) {
    ends_.reserve(lines);
    text_.reserve(bytes);
  }
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string operator[](size_t i) const {
    size_t start = i == 0 ? 0 : ends_[i - 1];
    return text_.substr(start, ends_[i] - start);
  }
  std::string back() const { return (*this)[size() - 1]; }
  // Every line, each with its line break: the text as printed.
  std::string Text() const {
    std::string text;
    for (size_t i = 0; i < size(); ++i) text += (*this)[i] + "\n";
    return text;
  }

  class Iterator {
   public:
    Iterator(const RunLines* lines, size_t i) : lines_(lines), i_(i) {}
    std::string operator*() const { return (*lines_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return i_ != other.i_; }

   private:
    const RunLines* lines_;
    size_t i_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

 private:
  std::string text_;
  std::vector<size_t> ends_;
};

struct RunReport {
  int status = kRunRefused;
  bool archivesAccepted = false;  // the folder was held and its entry counts matched
  bool compared = false;          // the patch has before and after hashes: the plan compared them
  // What the patch says it is (its check section's about part), once it was loaded; empty for a
  // patch without one.
  PatchAbout about;
  // The patch's identity (patch_identity.h), once it was loaded (`identified`).
  bool identified = false;
  ContentHash identity{};
  // The receipt the install was kept as, by number; 0 when the run kept none (it only planned,
  // was refused, failed, or had nothing to write).
  uint32_t receipt = 0;
  // Every record with a payload that the plan reached, in table order.
  std::vector<RecordReport> records;
  // The line that refused the patch or the folder, e.g. "Invalid LINKDATA1.BIN" (a hashed patch's
  // blocking records are in `records`, and this is the "Nothing was changed" line), in UTF-8.
  std::string refusal;
  // The error that stopped the run, e.g. "Write failed on LINKDATA1.BIN: ...", in UTF-8.
  std::string failure;
  // Every line the run printed (or, when it only planned, would print), in UTF-8 without line
  // breaks.
  RunLines lines;
};

// What a run tells, besides its report, to whoever runs it over an overlay.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // A record about to be written (its target decided as kWrite by the write step): the observer
  // may read `archive`; the run sets the position again before it writes.
  virtual void RecordDecided(const RecordReport& record, CZEPHFile_BIN_TQ4& archive);
};

// Where a run reads and writes, where it prints, and who watches it.
struct RunSetup {
  RunSetup(FileSystem& files, Console& out) : fileSystem(files), console(out) {}

  FileSystem& fileSystem;
  Console& console;
  std::wstring folder;    // the data folder; empty for the current folder
  bool planOnly = false;  // stop after the plan: nothing is written, nothing printed
  // Install on top of installed patches: a hashed record whose bytes are neither its before nor
  // its after bytes is written when they were its before bytes under the receipts.
  bool over = false;
  // The patch, already loaded with PatchPayloads::kStage (loaded_patch.h): the authors' tool loads
  // a patch once for a whole command and runs it so, and the run reads nothing of the patch file.
  // Null: the run loads the patch at its path.
  LoadedPatch* loaded = nullptr;
  // Where the real cause of a file the run could not open goes (standard error), beside the
  // "Can't open" line the console keeps; nowhere when null.
  Console* errors = nullptr;
  RunObserver* observer = nullptr;
};

// The patcher's run: the patch block of the running executable, the archives of `folder` (empty
// for the current one).
int ApplyPatches(FileSystem& fileSystem, Console& console, const std::wstring& folder = {});

// The run with the patch block read from `patchPath` instead of the running executable.
RunReport RunPatch(const RunSetup& setup, const wchar_t* patchPath);
int ApplyPatchesFrom(const RunSetup& setup, const wchar_t* patchPath);

#endif  // LINKPATCH_APP_PATCH_RUN_H_
