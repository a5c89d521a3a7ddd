#include "tools/folder/folder_diff.h"

#include <algorithm>

#include "archive/motion_locator.h"
#include "tools/cli/progress_bar.h"
#include "tools/patch/delta_encoder.h"
#include "tools/patch/refusal_reason.h"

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
  auto blockEnd = static_cast<std::ptrdiff_t>(start + kMotionBlockSize);
  return std::equal(a.begin(), a.begin() + start, b.begin()) &&
         std::equal(a.begin() + blockEnd, a.end(), b.begin() + blockEnd);
}

std::string SizeChange(const Bytes& original, const Bytes& edited) {
  return "its size changed, from " + std::to_string(original.size()) + " to " +
         std::to_string(edited.size()) + " bytes";
}

// The runs of bytes that differ between `a` and `b` (of one length), each a record of bytes at an
// offset, runs less than kRecordCost apart merged: the bytes between cost less than a record.
std::vector<ContentRecord> ChangedRuns(const Bytes& a, const Bytes& b) {
  std::vector<ContentRecord> runs;
  size_t size = a.size();
  for (size_t i = 0; i < size;) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < size && a[end] != b[end]) ++end;
    auto start = static_cast<uint32_t>(i);
    if (!runs.empty() && start - (runs.back().contentOffset + runs.back().length) <= kRecordCost)
      runs.back().length = static_cast<uint32_t>(end) - runs.back().contentOffset;
    else
      runs.push_back({kKindBytes, start, static_cast<uint32_t>(end - i)});
    i = end;
  }
  return runs;
}

uint64_t CostOf(const std::vector<ContentRecord>& records) {
  uint64_t cost = 0;
  for (const ContentRecord& record : records) cost += record.length + kRecordCost;
  return cost;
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
  OriginalStorage storage{original.IsEntryCompressed(n), CZEPHFile_BIN_TQ4::StartsSection(n)};
  EntryComparison comparison = CompareEntryContents(*before, storage, *after);
  if (!comparison.reason.empty()) diff->refused.push_back({archive, n, comparison.reason});
  for (const ContentRecord& record : comparison.records)
    diff->changes.push_back({archive, n, record.kind, record.length, record.contentOffset});
}

// The cheapest of `candidates` (not empty), the first of those of equal cost.
std::vector<ContentRecord> Cheapest(const std::vector<std::vector<ContentRecord>>& candidates) {
  const std::vector<ContentRecord>* best = &candidates.front();
  for (const std::vector<ContentRecord>& candidate : candidates) {
    if (CostOf(candidate) < CostOf(*best)) best = &candidate;
  }
  return *best;
}

// The delta that makes `edited` of `original`, when it may cost less than `best`: a delta costs
// a record and at least a byte an operation, so a change already as small as that needs none.
void AddDelta(const Bytes& original, const Bytes& edited,
              std::vector<std::vector<ContentRecord>>* candidates) {
  if (edited.empty() || CostOf(Cheapest(*candidates)) <= kRecordCost + 4) return;
  auto length = static_cast<uint32_t>(EncodeDelta(original, edited).size());
  candidates->push_back({{kKindDelta, static_cast<uint32_t>(edited.size()), length}});
}

}  // namespace

EntryComparison CompareEntryContents(const Bytes& original, OriginalStorage storage,
                                     const Bytes& edited) {
  EntryComparison result;
  if (original == edited) return result;
  result.same = false;
  auto size = static_cast<uint32_t>(edited.size());
  // A first entry never moves, and compressed, is never expanded.
  bool moves = !storage.startsSection;
  bool expands = !(storage.compressed && storage.startsSection);
  if (original.size() != edited.size()) {
    if (moves) {
      std::vector<std::vector<ContentRecord>> candidates = {{{kKindNewContent, 0, size}}};
      AddDelta(original, edited, &candidates);
      result.records = Cheapest(candidates);
    } else {
      result.reason = SizeChange(original, edited) +
                      ", and it is its archive's first entry, which never moves: its offset 0 "
                      "marks where the archive's section of LINKDATA.idx starts";
    }
    return result;
  }
  std::optional<uint32_t> start = MotionBlockStart(original);
  bool blockOnly =
      start && MotionBlockStart(edited) == start && EqualOutsideBlock(original, edited, *start);
  if (!expands && !moves) {
    result.reason = std::string(blockOnly ? "only its motion block changed, but in ORIGINAL "
                                          : "changed, but in ORIGINAL ") +
                    kSectionStartReason;
    return result;
  }
  // The candidates in the order that wins on equal cost.
  std::vector<std::vector<ContentRecord>> candidates;
  if (blockOnly && expands) candidates.push_back({{kKindMotion, 0, kMotionBlockSize}});
  if (!storage.compressed) candidates.push_back({{kKindWholeEntry, 0, size}});
  if (expands) candidates.push_back(ChangedRuns(original, edited));
  if (moves) {
    candidates.push_back({{kKindNewContent, 0, size}});
    AddDelta(original, edited, &candidates);
  }
  result.records = Cheapest(candidates);
  return result;
}

FolderDiff DiffFolders(FolderArchives& original, FolderArchives& edited) {
  FolderDiff diff;
  EntryCounts counts = original.Counts();
  uint64_t total = 0;
  for (uint32_t count : counts) total += count;
  ProgressBar progress("comparing", total);
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    for (uint32_t n = 0; n < counts[a]; ++n) {
      DiffEntry(original.archives[a], edited.archives[a], a, n, &diff);
      progress.Update(++diff.entriesCompared, diff.bytesRead);
    }
  }
  return diff;
}

std::optional<Bytes> ChangePayload(FolderArchives& original, FolderArchives& edited,
                                   const EntryChange& change, EntryContentCache* cache) {
  if (cache->archive != change.archive || cache->n != change.n) {
    cache->content.reset();
    cache->content = edited.archives[change.archive].ReadEntry(change.n);
    cache->archive = change.archive;
    cache->n = change.n;
  }
  const std::optional<Bytes>& content = cache->content;
  if (!content) return std::nullopt;
  switch (change.kind) {
    case kKindMotion:
      return CopyMotionBlock(*content);
    case kKindDelta: {
      std::optional<Bytes> before = original.archives[change.archive].ReadEntry(change.n);
      if (!before || content->size() != change.contentOffset) return std::nullopt;
      return EncodeDelta(*before, *content);
    }
    case kKindBytes:
      if (uint64_t{change.contentOffset} + change.length > content->size()) return std::nullopt;
      return Bytes(content->begin() + change.contentOffset,
                   content->begin() + change.contentOffset + change.length);
    default:
      return content;
  }
}
