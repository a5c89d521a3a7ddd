/*
 * Takes a generated folder of small plain entries and replaces a few of them from a fixed table.
 */
#include "authoring/sample_folder.h"

#include "authoring/sample_bytes.h"

namespace {

ChunkedOptions SmallChunks() {
  ChunkedOptions options;
  // The 4-part container (0x8C20 bytes) is larger than this, the 4096-byte text smaller.
  options.chunkSize = 0x4000;
  return options;
}

}  // namespace

const std::vector<SampleEntry>& SampleEntries() {
  // Built on the first call. The table holds functions, so contents are made only when `make` is
  // called.
  static const std::vector<SampleEntry> kEntries = {
      {0, 3, "motion container, 3 parts", [] { return PlainEntry(MakeMotionContainer(3, 3)); }},
      {1, 10, "motion container, 4 parts, compressed",
       [] { return ChunkedEntry(MakeMotionContainer(4, 10), SmallChunks()); }},
      {2, 5, "text, 4096 bytes, compressed",
       [] { return ChunkedEntry(TextBytes(5, 4096), SmallChunks()); }},
      {3, 7, "text, 256 bytes", [] { return PlainEntry(TextBytes(7, 256)); }},
  };
  return kEntries;
}

DataFolder MakeSampleFolder(LayoutType layoutType) {
  // Generate must come first: the loop assigns to existing entries and leaves the counts
  // unchanged.
  DataFolder folder = DataFolder::Generate(layoutType);
  for (const SampleEntry& entry : SampleEntries())
    folder.archives[entry.archive][entry.entry] = entry.make();
  return folder;
}
