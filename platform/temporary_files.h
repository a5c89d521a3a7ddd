// The temporary files a program removes however it ends: the list behind the real file systems'
// RemoveAtExit (file_system.h). Its names are removed at exit and on an interrupt: on POSIX systems
// from a signal handler, on Windows from the thread the system starts for a console event. So the
// list is a table of a fixed number of slots, each name copied in, that the removal reads with
// neither a lock nor an allocation (temporary_files_posix.cpp, temporary_files_win32.cpp).
#ifndef LINKPATCH_PLATFORM_TEMPORARY_FILES_H_
#define LINKPATCH_PLATFORM_TEMPORARY_FILES_H_

#include <atomic>
#include <cstddef>
#include <string>

// Adds `path` to the names removed at exit or on an interrupt (and, the first time, sets up that
// removal); nothing when the table is full or the name too long for a slot.
void AddTemporaryFile(const std::wstring& path);
// Takes `path` off the list.
void DropTemporaryFile(const std::wstring& path);

// The slots: each free, being filled, live (its name is removed at the end), or taken by the
// removal. A name is written only into a slot its writer took while free, and read by the removal
// only from a slot it took while live, so a removal running beside the program (on Windows) never
// reads a name being written.
template <typename Char, size_t kSlots, size_t kLength>
class TemporaryFileTable {
 public:
  // False when every slot is taken or `path` does not fit in one. `owner`: the process whose name
  // it is (on POSIX systems a child it forks inherits the table, but not its names).
  bool Add(const std::basic_string<Char>& path, long owner = 0) {
    if (path.size() >= kLength) return false;
    for (Slot& slot : slots_) {
      int state = kFree;
      if (!slot.state.compare_exchange_strong(state, kFilling)) continue;
      path.copy(slot.path, path.size());
      slot.path[path.size()] = 0;
      slot.owner = owner;
      slot.state.store(kLive);
      return true;
    }
    return false;
  }
  // Frees the slot of `path` (one of them, when it was added twice).
  void Drop(const std::basic_string<Char>& path) {
    for (Slot& slot : slots_) {
      if (slot.state.load() != kLive || path.compare(slot.path) != 0) continue;
      int state = kLive;
      if (slot.state.compare_exchange_strong(state, kFree)) return;
    }
  }
  // Calls `remove` with each live name of `owner`, once, and leaves its slot taken. Takes no lock
  // and allocates nothing.
  template <typename Remove>
  void RemoveAll(long owner, Remove remove) {
    for (Slot& slot : slots_) {
      if (slot.owner != owner) continue;
      int state = kLive;
      if (slot.state.compare_exchange_strong(state, kTaken)) remove(slot.path);
    }
  }

 private:
  enum : int { kFree, kFilling, kLive, kTaken };
  static_assert(std::atomic<int>::is_always_lock_free, "the removal reads the slots in a handler");
  struct Slot {
    std::atomic<int> state{kFree};
    long owner = 0;
    Char path[kLength] = {};
  };
  Slot slots_[kSlots];
};

#endif  // LINKPATCH_PLATFORM_TEMPORARY_FILES_H_
