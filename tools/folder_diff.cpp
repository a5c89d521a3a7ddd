/*
 * Compares two folders entry by entry and decides what each change can become in a patch.
 * DiffFolders walks the archives and hands each pair to DiffEntry, which reads both sides, asks
 * CompareEntryContents for a verdict and files the outcome as a change, a refusal or nothing.
 * Payload bytes are not kept in the diff: ChangePayload reads them again from the edited folder
 * when they are wanted.
 */
#include "tools/folder_diff.h"

#include <algorithm>

#include "archive/motion_locator.h"
#include "tools/progress_bar.h"
#include "tools/refusal_reason.h"

namespace {

// Where the motion block starts, when `content` is a motion container holding a whole one.
std::optional<uint32_t> MotionBlockStart(const Bytes& content) {
  uint32_t start;
  if (!FindMotionBlock(content.data(), static_cast<uint32_t>(content.size()), &start))
    return std::nullopt;
  return start;
}

// True when `a` and `b` (of one length) differ only inside [start, start + 0x8400).
bool EqualOutsideBlock(const Bytes& a, const Bytes& b, uint32_t start) {
  // Both contents must be of one length and hold the whole block at `start`, or these iterators
  // would run past an end; CompareEntryContents checks both before calling.
  auto blockEnd = static_cast<std::ptrdiff_t>(start + kMotionBlockSize);
  return std::equal(a.begin(), a.begin() + start, b.begin()) &&
         std::equal(a.begin() + blockEnd, a.end(), b.begin() + blockEnd);
}

std::string SizeChange(const Bytes& original, const Bytes& edited) {
  return "its size changed, from " + std::to_string(original.size()) + " to " +
         std::to_string(edited.size()) + " bytes";
}

// Entry n's decoded content, counting the stored bytes read.
std::optional<Bytes> ReadContent(CZEPHFile_BIN_TQ4& archive, uint32_t n, uint64_t* bytesRead) {
  std::optional<Bytes> content = archive.ReadEntry(n);
  if (content) *bytesRead += archive.GetEntryStoredSize(n);
  return content;
}

// Compares entry n of one archive in both folders, adding its change or refusal to `diff`.
void DiffEntry(CZEPHFile_BIN_TQ4& original, CZEPHFile_BIN_TQ4& edited, uint32_t archive, uint32_t n,
               FolderDiff* diff) {
  std::optional<Bytes> before = ReadContent(original, n, &diff->bytesRead);
  if (!before) {
    diff->refused.push_back({archive, n, "cannot be read or decoded in ORIGINAL"});
    return;
  }
  std::optional<Bytes> after = ReadContent(edited, n, &diff->bytesRead);
  if (!after) {
    diff->refused.push_back({archive, n, "cannot be read or decoded in EDITED"});
    return;
  }
  // Storage is taken from the original alone, since that is the entry a record is applied to.
  OriginalStorage storage{original.IsEntryCompressed(n), CZEPHFile_BIN_TQ4::StartsSection(n)};
  EntryComparison comparison = CompareEntryContents(*before, storage, *after);
  if (comparison.verdict == EntryVerdict::kWholeEntry)
    diff->changes.push_back({archive, n, kKindWholeEntry, static_cast<uint32_t>(after->size())});
  else if (comparison.verdict == EntryVerdict::kMotion)
    diff->changes.push_back({archive, n, kKindMotion, kMotionBlockSize});
  else if (comparison.verdict == EntryVerdict::kInexpressible)
    diff->refused.push_back({archive, n, comparison.reason});
}

}  // namespace

EntryComparison CompareEntryContents(const Bytes& original, OriginalStorage storage,
                                     const Bytes& edited) {
  if (original == edited) return {EntryVerdict::kSame, ""};
  if (original.size() != edited.size())
    return {EntryVerdict::kInexpressible, SizeChange(original, edited)};
  std::optional<uint32_t> start = MotionBlockStart(original);
  // An edited content with no block yields nothing, which is unequal to a found start, so this is
  // also false for a container that stopped being one.
  bool sameBlock = start && MotionBlockStart(edited) == start;
  // Tried before the whole-entry case, so a plain container changed only inside its block gets the
  // motion record.
  if (sameBlock && EqualOutsideBlock(original, edited, *start)) {
    if (storage.compressed && storage.startsSection)
      return {EntryVerdict::kInexpressible,
              std::string("only its motion block changed, but in ORIGINAL ") + kSectionStartReason};
    return {EntryVerdict::kMotion, ""};
  }
  // An uncompressed entry of unchanged size can be replaced whole. Past this line the entry is
  // compressed, and only the wording of the refusal is left to choose.
  if (!storage.compressed) return {EntryVerdict::kWholeEntry, ""};
  if (sameBlock)
    return {EntryVerdict::kInexpressible,
            "compressed in ORIGINAL and changed outside its motion block (only the block can be "
            "written into a compressed entry)"};
  return {EntryVerdict::kInexpressible,
          "compressed in ORIGINAL and changed, but not a motion container in both folders (only "
          "a motion block can be written into a compressed entry)"};
}

FolderDiff DiffFolders(FolderArchives& original, FolderArchives& edited) {
  FolderDiff diff;
  // The loops below run on the original's counts, so the edited folder must have the same ones.
  EntryCounts counts = original.Counts();
  uint64_t total = 0;
  for (uint32_t count : counts) total += count;
  ProgressBar progress("comparing", total);
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    for (uint32_t n = 0; n < counts[a]; ++n) {
      DiffEntry(original.archives[a], edited.archives[a], a, n, &diff);
      // Refused entries are counted too, so the bar reaches its total.
      progress.Update(++diff.entriesCompared, diff.bytesRead);
    }
  }
  return diff;
}

std::optional<Bytes> ChangePayload(FolderArchives& edited, const EntryChange& change) {
  std::optional<Bytes> content = edited.archives[change.archive].ReadEntry(change.n);
  // A failed read is returned as nothing here, before the block copy would dereference it.
  if (!content || change.kind == kKindWholeEntry) return content;
  return CopyMotionBlock(*content);
}
