// The index and its sections: the input is a whole LINKDATA.idx. Opening each archive must either
// fail or give a section that lies inside the index, with entry operations that answer for every
// entry of it.
#include "archive/archive_file.h"
#include "archive/folder_files.h"
#include "fuzz/fuzz_support.h"
#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool archivesWritten = [] {
    for (int s = 0; s < 4; ++s) {
      Bytes bytes = PatternBytes(s, 256);
      WriteScratchFile(WideToUtf8(ArchiveFileName(s)), bytes.data(), bytes.size());
    }
    return true;
  }();
  (void)archivesWritten;
  WriteScratchFile(WideToUtf8(kIndexFileName), data, size);
  uint64_t records = size / kIndexEntryBytes;
  uint64_t previousEnd = 0;
  for (int s = 0; s < 4; ++s) {
    CZEPHFile_BIN_TQ4 archive;
    std::string path = ArchivePath(ScratchFolder(), s);
    if (!archive.Open(Utf8ToWide(path).c_str(), CFile::kModeReadWrite | CFile::kShareExclusive)) {
      FUZZ_CHECK(!archive.IsOpen());
      continue;
    }
    uint64_t base = archive.GetSectionBase(), count = archive.GetEntryCount();
    FUZZ_CHECK(base + count <= records);
    FUZZ_CHECK(base >= previousEnd);
    previousEnd = base + count;
    for (uint32_t n = 0; n < count; ++n) {
      IndexEntry entry = archive.GetIndexEntry(n);
      FUZZ_CHECK((entry.offset == 0) == (n == 0));
      // The flag rule: past a section's first entry, a compressed entry has a size.
      if (n > 0) FUZZ_CHECK(!archive.IsEntryCompressed(n) || entry.size != 0);
      if (!archive.IsEntryAddressable(n)) continue;
      FUZZ_CHECK(uint64_t{archive.GetEntryOffset(n)} + archive.GetEntryStoredSize(n) <=
                 (uint64_t{1} << 32));
      FUZZ_CHECK(archive.GetEntryOffset(n) == entry.offset);
    }
  }
  return 0;
}
