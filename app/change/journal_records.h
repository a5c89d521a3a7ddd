// The journal's records as its writer (journal.cpp) and its rollback (journal_rollback.cpp)
// both see them; the layout itself is described in journal.h.
#ifndef LINKPATCH_APP_JOURNAL_RECORDS_H_
#define LINKPATCH_APP_JOURNAL_RECORDS_H_

#include <algorithm>
#include <cstdint>
#include <string>

#include "app/change/journal.h"
#include "archive/folder_files.h"

inline const uint8_t kJournalMagic[8] = {'L', 'P', 'J', 'O', 'U', 'R', 'N', 'L'};
constexpr uint32_t kJournalVersion = 1;
constexpr uint64_t kJournalHeaderBytes = 16;
constexpr uint64_t kJournalRecordHeaderBytes = 12;
constexpr uint64_t kJournalCrcBytes = 4;
constexpr uint64_t kJournalFileBodyBytes = 16;   // before the name
constexpr uint64_t kJournalWriteBodyBytes = 36;  // before the saved bytes
constexpr uint64_t kJournalCompleteBodyBytes = 28;
enum JournalRecordKind : uint32_t {
  kJournalFileRecord = 1,
  kJournalWriteRecord = 2,
  kJournalCompleteRecord = 3,
  kJournalAboutRecord = 4
};
constexpr uint64_t kJournalAboutBodyBytes = 24;  // before the strings

// The saved bytes pass through pieces of this size, both ways.
constexpr uint32_t kJournalChunkBytes = 64 * 1024;

inline uint64_t JournalAboutBodyBytes(const JournalAbout& about) {
  return kJournalAboutBodyBytes + 12 + about.name.size() + about.version.size() +
         about.patchFile.size();
}

inline uint64_t JournalSavedBytes(uint64_t offset, uint64_t length, uint64_t lengthBefore) {
  return offset >= lengthBefore ? 0 : std::min(length, lengthBefore - offset);
}

// A name as the journal keeps it, or "" when it is not one of the plain names it takes: what is
// read back can then only name a file in the folder itself.
inline std::string JournalName(const std::wstring& name) {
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

#endif  // LINKPATCH_APP_JOURNAL_RECORDS_H_
