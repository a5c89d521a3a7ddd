// Writes the seed corpus of every fuzz target into <folder>/<target>/ (fuzz/corpus in the
// repository): small valid inputs that reach deep into the code under test.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "app/patch/check_section_writer.h"
#include "app/patch/delta_format.h"
#include "archive/motion_locator.h"
#include "platform/endian.h"
#include "tests/fixtures.h"

namespace {

std::string root;

void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  mkdir((root + "/" + target).c_str(), 0755);
  WriteFileBytes(root + "/" + target + "/" + name, bytes);
}

Bytes WithSize(uint32_t size, const Bytes& rest, bool storedSizeToo = false) {
  Bytes out(storedSizeToo ? 8 : 4, 0);
  WriteU32LE(out.data(), size);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

void PatchBlockSeeds() {
  Bytes stub = PatternBytes(1, 64);
  auto withStub = [&](const Bytes& block) {
    Bytes out = stub;
    out.insert(out.end(), block.begin(), block.end());
    return out;
  };
  Seed("patch_block", "two-records",
       withStub(BuildPatchBlock(stub.size(), 1,
                                {{1, 7, kKindWholeEntry, PatternBytes(2, 15)},
                                 {2, 3, kKindMotion, PatternBytes(3, 40)}})));
  Seed("patch_block", "checked-two-records",
       withStub(BuildCheckedPatchBlock(stub.size(), 1,
                                       {{1, 7, kKindWholeEntry, PatternBytes(2, 15)},
                                        {2, 3, kKindMotion, PatternBytes(3, 40)}})));
  Seed("patch_block", "checked-with-about",
       withStub(BuildCheckedPatchBlock(stub.size(), 1,
                                       {{1, 7, kKindWholeEntry, PatternBytes(2, 15)}}, nullptr,
                                       {"Better Sky", "1.2", "Ann", "Clearer skies"})));
  Seed("patch_block", "new-content-and-bytes",
       withStub(BuildPatchBlock(stub.size(), 1,
                                {{1, 7, kKindNewContent, PatternBytes(4, 30)},
                                 {2, 3, kKindBytes, PatternBytes(5, 9), 21}})));
  Seed("patch_block", "empty-table", withStub(BuildPatchBlock(stub.size(), 4, {})));
  Seed("patch_block", "zero-length", withStub(BuildPatchBlock(stub.size(), 2, {{9, 1, 0, {}}})));
}

void IndexSeeds() {
  DataFolder folder;
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    for (uint32_t n = 0; n < 3 + a; ++n)
      folder.archives[a].push_back(PlainEntry(PatternBytes(n, 9)));
  }
  folder.archives[1][1] = ChunkedEntry(TextBytes(1, 3000));
  folder.archives[2][2].size = 0;
  folder.archives[2][2].compressed = true;
  Seed("index", "four-sections", folder.IndexBytes());
}

void ReadEntrySeeds() {
  ChunkedOptions small;
  small.chunkSize = 1024;
  small.rawChunks = {2};
  Bytes text = TextBytes(3, 5000);
  Seed("read_entry", "text-5-chunks",
       WithSize(5000, MakeChunkedEntry(text.data(), 5000, small), true));
  Bytes pattern = PatternBytes(4, 2500);
  small.rawChunks = {};
  Seed("read_entry", "raw-3-chunks",
       WithSize(2500, MakeChunkedEntry(pattern.data(), 2500, small), true));
}

void MotionSeeds() {
  Bytes three = MakeMotionContainer(3, 1, 0x10), four = MakeMotionContainer(4, 2, 0x10);
  Seed("motion_locator", "three-parts", WithSize(static_cast<uint32_t>(three.size()), three));
  Seed("motion_locator", "four-parts", WithSize(static_cast<uint32_t>(four.size()), four));
}

// Records for the folder patch_run_fuzz.cpp makes: compressed motion entries 0-1, 1-3 and 3-5,
// a plain motion entry 0-2, a compressed entry 2-4 that holds no motion block, a motion entry
// 2-6 cut short.
void PatchRunSeeds() {
  Bytes block = PatternBytes(5, kMotionBlockSize);
  Seed("patch_run", "whole-entries",
       BuildPatchBlock(0, 1,
                       {{1, 7, kKindWholeEntry, PatternBytes(6, 15)},
                        {3, 9, kKindWholeEntry, PatternBytes(7, 17)},
                        {2, 4, kKindWholeEntry, PatternBytes(8, 3000)}}));
  Seed("patch_run", "expand-one", BuildPatchBlock(0, 1, {{0, 1, kKindMotion, block}}));
  Seed("patch_run", "expand-two-and-plain",
       BuildPatchBlock(0, 1,
                       {{1, 3, kKindMotion, block},
                        {0, 2, kKindMotion, block},
                        {3, 5, kKindMotion, block},
                        {2, 4, kKindMotion, block},
                        {2, 6, kKindMotion, block}}));
  // New content for plain and compressed entries, twice for one entry (the first copy is left
  // behind) and then written over through the later records of the other kinds; the section's
  // first entry is refused.
  Seed("patch_run", "new-content",
       BuildPatchBlock(0, 1,
                       {{1, 7, kKindNewContent, PatternBytes(9, 5000)},
                        {2, 4, kKindNewContent, PatternBytes(10, 100)},
                        {3, 9, kKindNewContent, PatternBytes(11, 2048)},
                        {3, 9, kKindNewContent, PatternBytes(12, 40)},
                        {3, 9, kKindBytes, PatternBytes(13, 8), 30},
                        {2, 4, kKindWholeEntry, PatternBytes(14, 100)},
                        {0, 0, kKindNewContent, PatternBytes(15, 10)}}));
  // Bytes at offsets: into compressed entries (expanded first), into a plain one, past an
  // entry's end (refused), and a motion record into the copy a bytes record made.
  Seed("patch_run", "bytes-at-offsets",
       BuildPatchBlock(0, 1,
                       {{0, 1, kKindBytes, PatternBytes(16, 64), 100},
                        {0, 1, kKindMotion, block},
                        {0, 2, kKindBytes, PatternBytes(17, 4), 0x20},
                        {2, 4, kKindBytes, PatternBytes(18, 1), 2999},
                        {2, 4, kKindBytes, PatternBytes(19, 2), 2999},
                        {1, 3, kKindBytes, PatternBytes(20, 16), 0}}));
  // An expansion whose copy new content then replaces, and bytes written into the new content.
  Seed("patch_run", "expand-then-new-content",
       BuildPatchBlock(0, 1,
                       {{3, 5, kKindMotion, block},
                        {3, 5, kKindNewContent, MakeMotionContainer(3, 7)},
                        {3, 5, kKindMotion, PatternBytes(21, kMotionBlockSize)},
                        {3, 5, kKindBytes, PatternBytes(22, 3), 5}}));
  // Deltas: of a compressed entry (decoded first), of a plain one, of new content an earlier
  // record gave, and one whose copy reaches past the old content (refused).
  Bytes added = PatternBytes(23, 50);
  DeltaWriter compressed, plain, onNew, past;
  compressed.Copy(0, 1000);
  compressed.Add(added.data(), 50);
  compressed.Copy(1500, 1500);
  plain.Copy(5, 10);
  plain.Copy(0, 5);
  onNew.Copy(0, 40);
  onNew.Add(added.data(), 3);
  past.Copy(2000, 1001);
  Seed("patch_run", "deltas",
       BuildPatchBlock(0, 1,
                       {{2, 4, kKindDelta, compressed.Finish(), 2550},
                        {1, 7, kKindDelta, plain.Finish(), 15},
                        {3, 9, kKindNewContent, PatternBytes(24, 40)},
                        {3, 9, kKindDelta, onNew.Finish(), 43},
                        {0, 1, kKindDelta, past.Finish(), 1001}}));
}

// The delta decoder's inputs: the old content's length (16 bits), the new size (32 bits), the
// delta.
void DeltaSeeds() {
  auto input = [](uint16_t oldLength, uint32_t newSize, const Bytes& delta) {
    Bytes out(6);
    out[0] = static_cast<uint8_t>(oldLength);
    out[1] = static_cast<uint8_t>(oldLength >> 8);
    WriteU32LE(out.data() + 2, newSize);
    out.insert(out.end(), delta.begin(), delta.end());
    return out;
  };
  Bytes added = PatternBytes(25, 16);
  DeltaWriter edits;
  edits.Copy(0, 500);
  edits.Add(added.data(), 16);
  edits.Copy(500, 300);
  edits.Copy(900, 100);
  edits.Add(added.data(), 1);
  Seed("delta", "insert-delete-append", input(1000, 917, edits.Finish()));
  DeltaWriter backwards;
  for (uint32_t at = 1000; at > 0; at -= 100) backwards.Copy(at - 100, 100);
  Seed("delta", "blocks-reversed", input(1000, 1000, backwards.Finish()));
  Seed("delta", "empty-operations", input(10, 0, Bytes{1, 1, 1, 0, 0}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
    return 2;
  }
  root = argv[1];
  mkdir(root.c_str(), 0755);
  PatchBlockSeeds();
  IndexSeeds();
  ReadEntrySeeds();
  MotionSeeds();
  PatchRunSeeds();
  DeltaSeeds();
  return 0;
}
