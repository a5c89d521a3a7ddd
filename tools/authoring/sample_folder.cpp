/*
 * Generates a data folder and replaces four of its entries with known content, two plain and two
 * chunked. SampleEntries describes the same four, so the two functions must change together.
 */
#include "tools/authoring/sample_folder.h"

#include "tools/authoring/sample_bytes.h"

const std::vector<SampleEntry>& SampleEntries() {
  static const std::vector<SampleEntry> kEntries = {
      {0, 3, "motion container, 3 parts"},
      {1, 10, "motion container, 4 parts, compressed"},
      {2, 5, "text, 4096 bytes, compressed"},
      {3, 7, "text, 256 bytes"},
  };
  return kEntries;
}

DataFolder MakeSampleFolder(LayoutType layoutType) {
  DataFolder folder = DataFolder::Generate(layoutType);
  folder.archives[0][3] = PlainEntry(MakeMotionContainer(3, 3));
  ChunkedOptions small;
  // 16384 bytes, so the 4096-byte text fits in one chunk.
  small.chunkSize = 0x4000;
  folder.archives[1][10] = ChunkedEntry(MakeMotionContainer(4, 10), small);
  folder.archives[2][5] = ChunkedEntry(TextBytes(5, 4096), small);
  folder.archives[3][7] = PlainEntry(TextBytes(7, 256));
  return folder;
}
