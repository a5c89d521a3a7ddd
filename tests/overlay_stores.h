// The stores an overlay (overlay_file_system.h) keeps its written bytes in, for tests that run
// once with each: memory, a scratch file, and a scratch file that fills up after a few pieces, so
// that the bytes lie partly in the file and partly in memory.
#ifndef LINKPATCH_TESTS_OVERLAY_STORES_H_
#define LINKPATCH_TESTS_OVERLAY_STORES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tests/platform_fixtures.h"

enum class StoreKind { kMemory, kScratchFile, kFillingScratchFile };
constexpr StoreKind kStoreKinds[] = {StoreKind::kMemory, StoreKind::kScratchFile,
                                     StoreKind::kFillingScratchFile};

// The store an overlay takes for `kind` (null: memory); a scratch file that fills up takes `room`
// bytes. A scratch file that cannot be opened fails the test.
inline std::unique_ptr<FileHandle> OverlayStore(StoreKind kind, uint64_t room) {
  if (kind == StoreKind::kMemory) return nullptr;
  CFileException error;
  std::unique_ptr<FileHandle> scratch = OpenScratchFile(&error);
  if (!scratch) ADD_FAILURE() << WideToUtf8(error.Describe());
  if (kind == StoreKind::kScratchFile) return scratch;
  return std::make_unique<FillingFile>(std::move(scratch), room);
}

// The name of a test case run with `kind`'s store.
inline std::string StoreKindName(const ::testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::kMemory        ? "Memory"
         : info.param == StoreKind::kScratchFile ? "ScratchFile"
                                                 : "FillingScratchFile";
}

#endif  // LINKPATCH_TESTS_OVERLAY_STORES_H_
