// The whole run: the input is a patch file, applied with RunPatch to a data folder with the real
// entry counts, some of its entries compressed or motion containers (one of them cut short).
//
// The check is a model of the folder: the run's report says which records it wrote and which
// entries it expanded, and the model works out on its own where each of them may write, checks
// that the report's target is that place, and makes the same change. Afterwards the archives and
// the index must hold exactly the model's bytes:
//   whole entry  the entry's stored bytes, of the payload's length, in an uncompressed entry
//   motion       the motion block the entry's header places inside it
//   new content  a copy of the payload appended on a 2048 boundary after the archive's end,
//                zeros before and after it, and the entry's index record pointed at it
//   bytes        the range [content offset, + length) inside the entry's content
//   expansion    (motion and bytes records on a compressed entry) the decoded content appended
//                the same way as new content
// A refused run changes nothing. The install's receipt, the one new file a run may leave in the
// folder, is removed after each input so that every input starts from the same folder.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "app/patch/delta_format.h"
#include "app/patch/patch_data.h"
#include "app/run/patch_run.h"
#include "archive/archive_file.h"
#include "archive/folder_files.h"
#include "archive/index_entry.h"
#include "archive/motion_locator.h"
#include "fuzz/fuzz_support.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/round_up.h"
#include "platform/utf8.h"

namespace {

using EntryKey = std::pair<uint32_t, uint32_t>;  // archive, entry number

struct Folder {
  DataFolder data;
  Bytes archives[kArchiveCount];
  Bytes index;
  std::map<EntryKey, Bytes> decoded;  // the content of each compressed entry
};

const Folder& Pristine() {
  static const Folder folder = [] {
    Folder f;
    f.data = DataFolder::Generate(1);
    ChunkedOptions firstRaw;
    firstRaw.rawChunks = {0};
    auto compress = [&](uint32_t a, uint32_t n, const Bytes& content, const ChunkedOptions& o) {
      f.data.archives[a][n] = ChunkedEntry(content, o);
      f.decoded[{a, n}] = content;
    };
    compress(0, 1, MakeMotionContainer(3, 1), ChunkedOptions());
    f.data.archives[0][2] = PlainEntry(MakeMotionContainer(4, 2));
    compress(1, 3, MakeMotionContainer(4, 3), firstRaw);
    compress(2, 4, PatternBytes(4, 3000), ChunkedOptions());
    compress(3, 5, MakeMotionContainer(3, 5, 0x10), ChunkedOptions());
    Bytes cut = MakeMotionContainer(4, 6);
    cut.resize(0x8000);  // the header promises a block that runs past the entry
    f.data.archives[2][6] = PlainEntry(cut);
    for (uint32_t a = 0; a < kArchiveCount; ++a) f.archives[a] = f.data.ArchiveBytes(a);
    f.index = f.data.IndexBytes();
    f.data.Write(ScratchFolder());
    return f;
  }();
  return folder;
}

std::string ArchiveName(uint32_t a) {
  return WideToUtf8(ArchiveFileName(a));
}

// The folder as the records the run wrote leave it.
struct Model {
  Bytes archives[kArchiveCount];
  Bytes index;
};

// The index position of entry n of archive a.
uint64_t IndexPosition(uint32_t a, uint32_t n) {
  uint64_t position = n;
  for (uint32_t i = 0; i < a; ++i) position += Pristine().data.archives[i].size();
  return position;
}

IndexEntry EntryOf(const Model& model, uint32_t a, uint32_t n) {
  return ParseIndexEntry(model.index.data() + IndexPosition(a, n) * kIndexEntryBytes);
}

// Appends `content` as entry n's uncompressed copy; returns its offset.
uint64_t AppendCopy(Model* model, uint32_t a, uint32_t n, const Bytes& content) {
  Bytes& archive = model->archives[a];
  uint64_t offset = RoundUp(archive.size(), kArchiveBlockBytes);
  FUZZ_CHECK(offset + content.size() < (uint64_t{1} << 32));
  archive.resize(offset, 0);
  archive.insert(archive.end(), content.begin(), content.end());
  archive.resize(RoundUp(archive.size(), kArchiveBlockBytes), 0);
  SerializeIndexEntry(UncompressedCopyEntry(offset, content.size()),
                      model->index.data() + IndexPosition(a, n) * kIndexEntryBytes);
  return offset;
}

// Where the record of `step` may write in entry n as the model holds it, for every kind that
// writes in place.
uint64_t InPlaceTarget(const Model& model, const RecordReport& step, uint32_t n) {
  const PatchRecord& record = step.record;
  uint32_t a = record.archive;
  FUZZ_CHECK(n < Pristine().data.archives[a].size());
  IndexEntry entry = EntryOf(model, a, n);
  const Bytes& archive = model.archives[a];
  FUZZ_CHECK(entry.compressed == 0);
  FUZZ_CHECK(entry.offset + entry.storedSize <= archive.size());
  uint64_t offset = 0;
  switch (record.kind) {
    case kKindWholeEntry:
      FUZZ_CHECK(entry.storedSize == record.payloadLength);
      offset = entry.offset;
      break;
    case kKindMotion: {
      FUZZ_CHECK(entry.storedSize >= kMotionHeaderBytes);
      uint32_t blockStart = 0;
      FUZZ_CHECK(FindMotionBlock(archive.data() + entry.offset,
                                 static_cast<uint32_t>(entry.storedSize), &blockStart));
      FUZZ_CHECK(record.payloadLength == kMotionBlockSize);
      offset = entry.offset + blockStart;
      break;
    }
    case kKindBytes:
      offset = entry.offset + record.contentOffset;
      break;
    default:
      FUZZ_CHECK(!"a kind that writes in place");
  }
  // Whatever the kind, the bytes written lie inside the entry.
  FUZZ_CHECK(offset + record.payloadLength <= entry.offset + entry.storedSize);
  return offset;
}

// The content a delta record makes of entry n as the model holds it: it must be sound there, and
// make exactly the size it declares.
Bytes MadeByDelta(const Model& model, uint32_t a, uint32_t n, const PatchRecord& record,
                  const Bytes& delta) {
  IndexEntry entry = EntryOf(model, a, n);
  Bytes old;
  if (entry.compressed) {
    auto content = Pristine().decoded.find({a, n});
    FUZZ_CHECK(content != Pristine().decoded.end());
    old = content->second;
  } else {
    FUZZ_CHECK(entry.offset + entry.storedSize <= model.archives[a].size());
    old.assign(model.archives[a].begin() + entry.offset,
               model.archives[a].begin() + entry.offset + entry.storedSize);
  }
  Bytes made;
  FUZZ_CHECK(WalkDelta(delta.data(), delta.size(), old.size(), record.contentOffset,
                       [&](const DeltaOperation& op) {
                         const uint8_t* from = (op.copy ? old.data() : delta.data()) + op.from;
                         made.insert(made.end(), from, from + op.length);
                       }) == DeltaCheck::kSound);
  return made;
}

// Makes the change the run reports for `step` in the model, once the model agrees that the
// record targets what the report says. `patch` is the patch file.
void ApplyStep(Model* model, const RecordReport& step, uint32_t layoutType, const Bytes& patch) {
  const PatchRecord& record = step.record;
  uint32_t a = record.archive;
  uint32_t n = ConvertEntryNumber(layoutType, a, record.entry);
  bool inRange = n < Pristine().data.archives[a].size();
  if (step.target.expands) {
    FUZZ_CHECK(record.kind == kKindMotion || record.kind == kKindBytes);
    FUZZ_CHECK(inRange && !CZEPHFile_BIN_TQ4::StartsSection(n));
    FUZZ_CHECK(EntryOf(*model, a, n).compressed != 0);
    auto content = Pristine().decoded.find({a, n});
    FUZZ_CHECK(content != Pristine().decoded.end());
    AppendCopy(model, a, n, content->second);
  }
  if (step.target.outcome != RecordOutcome::kWrite || step.state != PlannedState::kToWrite) return;

  FUZZ_CHECK(uint64_t{record.payloadOffset} + record.payloadLength <= patch.size());
  Bytes payload(patch.begin() + record.payloadOffset,
                patch.begin() + record.payloadOffset + record.payloadLength);
  if (record.kind == kKindDelta) {
    FUZZ_CHECK(inRange && !CZEPHFile_BIN_TQ4::StartsSection(n));
    FUZZ_CHECK(step.target.newContent);
    uint64_t offset = AppendCopy(model, a, n, MadeByDelta(*model, a, n, record, payload));
    FUZZ_CHECK(step.target.offset == offset);
    return;
  }
  FUZZ_CHECK(step.target.size == record.payloadLength);
  if (record.kind == kKindNewContent) {
    FUZZ_CHECK(inRange && !CZEPHFile_BIN_TQ4::StartsSection(n));
    FUZZ_CHECK(step.target.newContent);
    uint64_t offset = AppendCopy(model, a, n, payload);
    FUZZ_CHECK(step.target.offset == offset);
    return;
  }
  FUZZ_CHECK(!step.target.newContent);
  uint64_t offset = InPlaceTarget(*model, step, n);
  FUZZ_CHECK(step.target.offset == offset);
  std::copy(payload.begin(), payload.end(),
            model->archives[a].begin() + static_cast<std::ptrdiff_t>(offset));
}

// Says where `actual` first differs from `expected` before the check fails.
void CheckBytes(const char* name, const Bytes& actual, const Bytes& expected) {
  if (actual == expected) return;
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  fprintf(stderr, "%s: %zu bytes, the model has %zu; first difference at %zu\n", name,
          actual.size(), expected.size(), at);
  FUZZ_CHECK(actual == expected);
}

bool IsReceiptName(const std::string& name) {
  const std::string prefix = "linkpatch.receipt.";
  if (name.size() != prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// Removes the receipts the run left; any other file that was not there before is a finding.
// Returns how many receipts there were.
int RemoveReceipts() {
  static const std::set<std::string> kKnown = {".",
                                               "..",
                                               "patch.exe",
                                               "LINKDATA.idx",
                                               "LINKDATA0.BIN",
                                               "LINKDATA1.BIN",
                                               "LINKDATA2.BIN",
                                               "LINKDATA3.BIN"};
  std::vector<std::string> receipts;
  DIR* dir = opendir(ScratchFolder().c_str());
  FUZZ_CHECK(dir != nullptr);
  while (dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    if (kKnown.count(name) != 0) continue;
    if (!IsReceiptName(name)) fprintf(stderr, "the run left %s in the folder\n", name.c_str());
    FUZZ_CHECK(IsReceiptName(name));
    receipts.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : receipts)
    FUZZ_CHECK(unlink((ScratchFolder() + "/" + name).c_str()) == 0);
  return static_cast<int>(receipts.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Pristine();
  // The run's console lines are not what is checked.
  if (!freopen("/dev/null", "w", stdout)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = WriteScratchFile("patch.exe", data, size);
  Bytes patch(data, data + size);
  // The folder is named rather than made the current one: inputs named on the command line
  // relative to it are still found.
  RunSetup setup(RealFileSystem(), StandardConsole());
  setup.folder = Utf8ToWide(ScratchFolder());
  RunReport report = RunPatch(setup, Utf8ToWide(path).c_str());
  FUZZ_CHECK(report.status != kRunFailed);

  Model model;
  for (uint32_t a = 0; a < kArchiveCount; ++a) model.archives[a] = Pristine().archives[a];
  model.index = Pristine().index;
  if (report.status == kRunSucceeded || report.status == kRunSkipped) {
    // A run that got this far read a whole patch block: its layout is the trailer's.
    uint32_t layoutType = ParsePatchTrailer(data + size - kTrailerBytes).layoutType;
    for (const RecordReport& step : report.records) ApplyStep(&model, step, layoutType, patch);
  }

  int receipts = RemoveReceipts();
  FUZZ_CHECK(receipts <= 1);
  bool changed = model.index != Pristine().index;
  Bytes index = ReadFileBytes(DataFolderIndexPath(ScratchFolder()));
  CheckBytes("LINKDATA.idx", index, model.index);
  if (changed) WriteFileBytes(DataFolderIndexPath(ScratchFolder()), Pristine().index);
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    std::string file = ArchivePath(ScratchFolder(), a);
    Bytes archive = ReadFileBytes(file);
    CheckBytes(ArchiveName(a).c_str(), archive, model.archives[a]);
    if (archive != Pristine().archives[a]) {
      changed = true;
      WriteFileBytes(file, Pristine().archives[a]);
    }
  }
  // Every install that changed a byte keeps its receipt.
  FUZZ_CHECK(!changed || receipts == 1);
  return 0;
}
