// The check section: hashes that let the patcher refuse a damaged download before it opens an
// archive and, when the patch was made against a data folder, tell which records a folder already
// holds and which bytes were changed by someone else since.
//
// The section lies between the record table and the trailer, found through its footer right
// before the trailer. A reader that knows only the trailer and the table never looks there, and
// a block without the footer's signature is a patch without a section, read as before. Integers
// are 32-bit little-endian; a hash is the 16-byte canonical XXH3-128 (content_hash.h).
//
// Footer, the 12 bytes right before the trailer:
//   +0   4  section length  bytes of the section, footer excluded
//   +4   8  signature       the ASCII bytes "PATCHCHK"
//
// Section, `section length` bytes ending right before the footer:
//   +0   4   version        only 1 is read; another version, with a sound section hash, is a
//                           newer patch format
//   +4   4   record count   the trailer's record count
//   +8   4   flags          bit 0: the before and after hashes are present; bit 1: the about
//                           part is present; no other bit is set
//   +12  4   layout type    the trailer's layout type
//   +16  16  table hash     of the record table's record count x 32 bytes, as they are in the file
//   +32  16 each            payload hash of each record, in table order (a record of length 0:
//                           the hash of no bytes)
//   then, with flag bit 0, 32 bytes each, in table order:
//        +0  16  before     the record's target bytes before the patch writes them
//        +16 16  after      the same bytes once the whole patch is applied
//   then, with flag bit 1, the about part (patch_about.h), four fields in this order: name,
//   version, author, description, each
//        +0  4   length     at most 1024
//        +4  ..  text       `length` bytes of UTF-8, one line without control characters; none
//                           for a field the author did not give
//   last 16  section hash   of every byte of the section before it
//
// The about part fills exactly the bytes between the hashes and the section hash; a field that
// runs past them, bytes left after the fourth, or a text that breaks the field's rules make the
// section malformed. A patch made without an about part has no flag bit 1 and not a byte of it.
//
// A record's target bytes are the entry's stored bytes for a whole-entry record, the 0x8400
// bytes of the motion block, decoded, for a motion record, the range of the decoded content for
// bytes at an offset, and the entry's whole decoded content for new content (record_bytes.h).
// "Before" is taken on the folder as the records ahead of it in the table leave it, "after" on the
// folder the whole patch leaves, so that records sharing bytes agree on an applied folder.
#ifndef LINKPATCH_APP_CHECK_SECTION_H_
#define LINKPATCH_APP_CHECK_SECTION_H_

#include <cstdint>
#include <vector>

#include "app/patch/content_hash.h"
#include "app/patch/patch_about.h"
#include "app/patch/patch_data.h"

class CFile;

constexpr uint32_t kCheckFooterBytes = 12;
constexpr char kCheckSignature[8] = {'P', 'A', 'T', 'C', 'H', 'C', 'H', 'K'};
constexpr uint32_t kCheckSectionVersion = 1;
constexpr uint32_t kCheckHeaderBytes = 32;  // version, count, flags, layout, table hash
constexpr uint32_t kCheckFlagStates = 1;
constexpr uint32_t kCheckFlagAbout = 2;
constexpr uint32_t kCheckAboutFields = 4;
// The longest about part: four fields of the longest text.
constexpr uint64_t kCheckAboutMaxBytes = kCheckAboutFields * (4 + kAboutFieldMaxBytes);

// What a folder must hold for one record: before the patch, and after it.
struct RecordStates {
  ContentHash before{};
  ContentHash after{};
};

struct CheckSection {
  bool present = false;  // set by a verified read; false for a patch without the section
  bool hasStates = false;
  std::vector<ContentHash> payloads;  // one per record
  std::vector<RecordStates> states;   // one per record when hasStates, else empty
  PatchAbout about;                   // empty when the section has no about part
};

enum class CheckSectionStatus {
  kAbsent,       // no footer signature: a patch made without the section
  kVerified,     // the section, the table and every payload match their hashes
  kDamaged,      // a hash differs, or the section is malformed
  kUnsupported,  // a sound section of a newer version
};

// The hash of `length` bytes of `file` from `offset`, read in pieces of at most a mebibyte. False
// when the file ends before them; read errors throw.
bool HashFileRange(CFile& file, uint64_t offset, uint64_t length, ContentHash* hash);

// The section's length for `recordCount` records without an about part, footer excluded.
uint64_t CheckSectionLength(uint32_t recordCount, bool hasStates);

// Whether ReadCheckSection hashes the payloads too, or leaves them to a reader that hashes them as
// it copies them out (staged_payloads.h).
enum class PayloadCheck { kHashPayloads, kLeaveToCaller };

// Finds the section of `exe`, whose trailer and table ReadPatchBlock accepted, and checks its own
// hash, the table's and (with kHashPayloads) every payload's, reading each in pieces of at most a
// mebibyte. On kVerified, `section` is filled. Memory follows the table's length (and the about
// part's, at most kCheckAboutMaxBytes). Read errors
// throw.
CheckSectionStatus ReadCheckSection(CFile& exe, const PatchTrailer& trailer,
                                    const std::vector<PatchRecord>& records, CheckSection* section,
                                    PayloadCheck payloads = PayloadCheck::kHashPayloads);

#endif  // LINKPATCH_APP_CHECK_SECTION_H_
