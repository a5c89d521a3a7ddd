// The folder change: the one transaction over the data folder that an install and a removal
// each go through, so that either is all or nothing and the journal has one writer.
//
// A change, in order:
//   hold     the files it may change (the five files, and for a removal the receipts it
//            rewrites) are held read-write and unshared for as long as the change lives
//            (held_file_system.h): everything the change and its caller open goes through Files().
//   finish   a journal left by an interrupted run is rolled back first (journal.h), through the
//            caller's open files of it; a run that only plans asks JournalLeft() instead.
//   plan     the caller makes its writes in Overlay(), laid over the held files, which keeps them
//            to itself; PlanJournal() then takes the journal's plan from what the overlay changed
//            (the bytes of a file cut short are saved too).
//   journal  WriteJournal() writes the journal and flushes it, before any file is changed.
//   write    ApplyOverlay() copies the overlay onto the held files; a caller that checks each
//            write against the files as it goes (the install) makes the writes itself instead.
//   commit   Commit() flushes each changed file once, then keeps the journal as a receipt or
//            removes it. After a failure anywhere from the journal on, RollBack() puts every file
//            back from the journal.
// The change reports each step's outcome; its caller says what it means to the player.
//
// The folder change room (app/change/) holds this change and the journal it writes, reads and rolls
// back (journal.h, journal_rollback.cpp; the journal's on-disk format has its one writer there).
// It uses the patch file room (the content hash) and platform/ only; the receipts, the run and the
// tool's commands use it (the tool finishes an interrupted run with it before it reads a folder).
#ifndef LINKPATCH_APP_CHANGE_FOLDER_CHANGE_H_
#define LINKPATCH_APP_CHANGE_FOLDER_CHANGE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/change/journal.h"
#include "platform/held_file_system.h"

class OverlayFileSystem;

// What the change found of an interrupted run.
enum class InterruptedRun {
  kNone,    // no journal, or a torn one (removed): no file had been changed
  kUndone,  // its journal was rolled back: its files are back as they were
  kLeft,    // its journal could not be rolled back (the reason said): nothing may change the folder
};

// How a rollback after a failure ended.
enum class RollBackEnd {
  kPutBack,    // every file put back from the journal, the journal removed
  kNoJournal,  // no journal was there: it was gone already (the commit had removed or kept it)
  kNotPutBack  // some file could not be put back (the reason said): the journal stays for the
               // next run to finish
};

class FolderChange {
 public:
  FolderChange(FileSystem& files, const std::wstring& folder);
  ~FolderChange();
  FolderChange(const FolderChange&) = delete;
  FolderChange& operator=(const FolderChange&) = delete;

  // The file system of the change: the held files as views of their one open file, every other
  // path passed through.
  HeldFileSystem& Files() { return held_; }
  const std::wstring& Folder() const { return folder_; }
  std::wstring PathOf(const std::wstring& name) const;

  // Holds file `name` of the folder read-write and unshared; false with `*error`.
  bool Hold(const std::wstring& name, CFileException* error);

  // Whether a journal is in the folder.
  bool JournalLeft();
  // Rolls back the journal an interrupted run left, if any. `open` are the caller's open files
  // (matched by name); every other file of the journal is opened by name. kLeft with `*why`.
  InterruptedRun FinishInterrupted(const std::vector<CFile*>& open, std::wstring* why);

  // Where the caller plans: an overlay of Files(), its writes kept in a scratch file where one
  // can be had (else in memory). Made on first use; gone after DropOverlay().
  OverlayFileSystem& Overlay();
  // The journal's plan: of the files `names`, those the overlay changed, every range written
  // (ranges at most `joinGap` apart joined, journal.h), and the bytes of a file cut short. Its
  // `about` is kept from before. False with `*error` when the overlay's bytes cannot be read.
  bool PlanJournal(const std::vector<std::wstring>& names, uint64_t joinGap, CFileException* error);
  JournalPlan& Plan() { return plan_; }
  const JournalPlan& Plan() const { return plan_; }
  void DropOverlay();

  // Writes the journal of Plan() and flushes it. `open[i]` is the caller's open file for
  // Plan().files[i]; with none given, the change opens each through Files() and keeps it. False,
  // with `*refusal`, when nothing was written (journal.h's WriteJournal); an I/O error throws.
  // A plan without writes writes nothing and succeeds.
  bool WriteJournal(const std::vector<CFile*>& open, std::wstring* refusal);
  // The journal is on disk: a failure from now on must roll back.
  bool Journaled() const { return journaled_; }
  // The open file of each file of the plan, as WriteJournal took them.
  const std::vector<CFile*>& Changed() const { return open_; }

  // Copies what the overlay changed onto the changed files: lengths, then the ranges written.
  void ApplyOverlay();
  // Flushes each changed file once, then keeps the journal as the receipt `keepAs` or, with
  // `keepAs` empty, removes it, and flushes the folder. Errors throw; the journal may then still
  // be there, and RollBack() undoes the change.
  void Commit(const std::wstring& keepAs);
  // After a failure: every file put back from the journal (`*why` for kNotPutBack).
  RollBackEnd RollBack(std::wstring* why);

 private:
  HeldFileSystem held_;
  std::wstring folder_;
  std::unique_ptr<OverlayFileSystem> overlay_;
  JournalPlan plan_;
  std::vector<std::unique_ptr<CFile>> owned_;  // the files WriteJournal opened itself
  std::vector<CFile*> open_;
  bool journaled_ = false;
};

#endif  // LINKPATCH_APP_CHANGE_FOLDER_CHANGE_H_
