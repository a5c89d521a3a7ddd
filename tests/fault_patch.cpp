#include "tests/fault_patch.h"

#include "app/patch/delta_format.h"

namespace {

// Large enough that its payload is copied in more than one piece.
constexpr uint32_t kLargeEntryBytes = (3u << 20) / 2;

}  // namespace

DataFolder FaultFolder() {
  DataFolder folder = DataFolder::Generate(1);
  ChunkedOptions someRaw;
  someRaw.rawChunks = {1};
  folder.archives[1][10] = ChunkedEntry(MakeMotionContainer(3, 30), someRaw);
  folder.archives[3][20] = ChunkedEntry(MakeMotionContainer(4, 40));
  folder.archives[3][21] = PlainEntry(MakeMotionContainer(4, 41));
  folder.archives[2][30] = PlainEntry(PatternBytes(230, kLargeEntryBytes));
  folder.archives[0][7] = ChunkedEntry(PatternBytes(207, 70000));
  folder.archives[2][31] = ChunkedEntry(TextBytes(231, 9000));
  folder.archives[2][32] = ChunkedEntry(TextBytes(232, 12000));
  return folder;
}

std::vector<FixtureRecord> FaultRecords(const DataFolder& folder) {
  auto whole = [&](uint32_t archive, uint32_t n, uint32_t seed) {
    auto size = static_cast<uint32_t>(folder.archives[archive][n].stored.size());
    return FixtureRecord{archive, n, kKindWholeEntry, PatternBytes(seed, size)};
  };
  auto motion = [](uint32_t archive, uint32_t n, uint32_t seed) {
    return FixtureRecord{archive, n, kKindMotion, PatternBytes(seed, 0x8400)};
  };
  // New content for a plain and a compressed entry, and bytes at an offset inside a compressed
  // one, which expands it.
  FixtureRecord plainContent{1, 12, kKindNewContent, PatternBytes(9, 5000)};
  FixtureRecord compressedContent{2, 31, kKindNewContent, PatternBytes(10, 3000)};
  FixtureRecord bytes{0, 7, kKindBytes, PatternBytes(11, 4), 60000};
  // A delta of a compressed entry: 200 bytes inserted, 1000 taken out.
  DeltaWriter writer;
  Bytes inserted = TextBytes(12, 200);
  writer.Copy(0, 5000);
  writer.Add(inserted.data(), 200);
  writer.Copy(5000, 3000);
  writer.Copy(9000, 3000);
  FixtureRecord delta{2, 32, kKindDelta, writer.Finish(), 11200};
  return {whole(0, 5, 1),   motion(1, 10, 2),  whole(2, 30, 3), motion(3, 20, 4),
          motion(3, 21, 5), whole(1, 9, 6),    whole(1, 11, 7), whole(3, 25038, 8),
          plainContent,     compressedContent, bytes,           delta};
}
