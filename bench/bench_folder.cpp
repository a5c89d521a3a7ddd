/*
 * Generates benchmark input from a shape and its seed: a data folder, patches for it, and floor
 * plans that list the plain file operations for the same work. GenerateBench draws an EntryPlan,
 * WriteFolder turns it into archives, and each record then goes to a StreamedPatch and a
 * FloorPlanner in the same order. The patch comes first because it returns the payload offset the
 * planner stores. One Random serves both the plan and the folder, so adding or moving a draw
 * changes everything drawn after it.
 */
#include "bench/bench_folder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "app/patch/check_section_writer.h"
#include "archive/folder_files.h"
#include "archive/motion_locator.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/overlay_file_system.h"
#include "platform/utf8.h"
#include "tests/fixtures.h"
#include "tests/streamed_folder.h"
#include "tools/patch/dry_run.h"
#include "tools/patch/patch_file.h"

namespace {

// Shares its field with record lengths, which lie between 4 and 256 KiB, so neither this value nor
// 0 can be mistaken for one.
constexpr uint32_t kContainer = 0xFFFFFFFF;  // in EntryPlan: a compressed motion container
constexpr uint32_t kMinRecord = 4 << 10, kMaxRecord = 256 << 10;

// splitmix64: the same sequence on every machine.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double holds exactly, so the result is at least 0 and
  // below 1.
  double Unit() { return static_cast<double>(Next() >> 11) / static_cast<double>(1ull << 53); }
  // `n` must not be 0, as it is the divisor.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

 private:
  uint64_t state_;
};

struct BenchRecord {
  uint32_t archive = 0;
  uint32_t entry = 0;
  uint32_t kind = kKindWholeEntry;
  uint32_t length = 0;
  uint32_t contentOffset = 0;  // kind 3
};

// What each entry of each archive is: 0 filler, kContainer, or a record target's length.
struct EntryPlan {
  std::vector<uint32_t> archives[kArchiveCount];
  std::vector<BenchRecord> records;
};

uint32_t ContainerSeed(uint32_t archive, uint32_t n) {
  return archive * 100000 + n;
}
// The content follows from the position alone, so FloorPlanner can rebuild the decoded bytes
// without reading the folder. Even entries get 3 parts, odd ones 4.
Bytes ContainerContent(uint32_t archive, uint32_t n) {
  return MakeMotionContainer(3 + n % 2, ContainerSeed(archive, n));
}

// A free entry, never entry 0, chosen with probability proportional to the archives' counts.
std::pair<uint32_t, uint32_t> PickFreeEntry(const EntryPlan& plan, Random* random) {
  uint32_t total = 0;
  for (const std::vector<uint32_t>& archive : plan.archives)
    total += static_cast<uint32_t>(archive.size());
  // Draws again until a free entry turns up, so at least one besides entry 0 must be left in some
  // archive. With archives of 10 and 20 entries, a pick of 13 becomes archive 1, entry 3.
  for (;;) {
    uint32_t pick = random->Below(total), a = 0;
    while (pick >= plan.archives[a].size())
      pick -= static_cast<uint32_t>(plan.archives[a++].size());
    if (pick != 0 && plan.archives[a][pick] == 0) return {a, pick};
  }
}

EntryPlan MakeEntryPlan(const BenchShape& shape, Random* random) {
  EntryPlan plan;
  EntryCounts counts = ExpectedEntryCounts(1);
  for (uint32_t a = 0; a < kArchiveCount; ++a) plan.archives[a].assign(counts[a], 0);
  std::vector<std::pair<uint32_t, uint32_t>> containers;
  for (uint32_t i = 0; i < shape.motionContainers; ++i) {
    containers.push_back(PickFreeEntry(plan, random));
    // Marked at once, so that the next pick cannot return the same entry.
    plan.archives[containers.back().first][containers.back().second] = kContainer;
  }
  // Each motion record gets a container of its own. Records beyond the number of containers are
  // dropped, and containers beyond the number of records stay in the folder unpatched.
  for (uint32_t i = 0; i < shape.motionRecords && i < containers.size(); ++i)
    plan.records.push_back(
        {containers[i].first, containers[i].second, kKindMotion, kMotionBlockSize});
  for (uint32_t i = 0; i < shape.entryRecords; ++i) {
    auto [a, n] = PickFreeEntry(plan, random);
    // Skewed towards small records: about 105 KiB on average.
    double u = random->Unit();
    // u * sqrt(u) averages 0.4, which gives 4 + 252 x 0.4 = 104.8 KiB. The length serves the entry
    // as well as the record, so the payload replaces the entry exactly.
    uint32_t length = kMinRecord + static_cast<uint32_t>((kMaxRecord - kMinRecord) * u * sqrt(u));
    plan.archives[a][n] = length;
    plan.records.push_back({a, n, kKindWholeEntry, length});
  }
  // A Fisher-Yates shuffle, which mixes motion and whole-entry records; until here all motion
  // records come first.
  for (size_t i = plan.records.size(); i > 1; --i)
    std::swap(plan.records[i - 1], plan.records[random->Below(static_cast<uint32_t>(i))]);
  return plan;
}

// Writes the folder; filler entries share what the records and containers leave of the size.
void WriteFolder(const BenchShape& shape, const EntryPlan& plan, Random* random,
                 StreamedFolder* folder) {
  // The packed size of this one 4-part container is used for all of them, so the total size
  // reached is an estimate.
  Bytes container = ContainerContent(0, 1);
  uint64_t containerBytes =
      MakeChunkedEntry(container.data(), static_cast<uint32_t>(container.size())).size();
  uint64_t fixedBytes = 0, fillers = 0;
  for (const std::vector<uint32_t>& archive : plan.archives) {
    for (uint32_t role : archive) {
      if (role == 0) ++fillers;
      fixedBytes += role == kContainer ? containerBytes : role;
    }
  }
  double total = shape.gib * 1073741824.0;
  // The floor of 64 applies when records and containers already use up the requested size.
  // Counting at least one filler avoids a division by zero.
  double mean =
      std::max(64.0, (total - static_cast<double>(fixedBytes)) / std::max<uint64_t>(fillers, 1));
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    // Entries are appended, so they must be added in ascending order for their numbers to match
    // the plan.
    for (uint32_t n = 0; n < plan.archives[a].size(); ++n) {
      uint32_t role = plan.archives[a][n];
      uint32_t seed = shape.seed * 7919 + a * 100000 + n;
      if (role == kContainer) {
        folder->AddChunked(a, ContainerContent(a, n));
      } else if (role != 0) {
        folder->AddPlain(a, PatternBytes(seed, role));
      } else {
        // Spreads lengths evenly between half and one and a half times the mean, which keeps the
        // average near it. At the minimum mean of 64 that gives 33 to 96 bytes.
        uint32_t length = static_cast<uint32_t>(mean * (0.5 + random->Unit())) + 1;
        folder->AddPlain(a, PatternBytes(seed, length));
      }
    }
  }
  folder->Finish();
}

// The floor's plan, walking the records as the patcher does: an expansion appends the decoded
// copy on a 2048-byte boundary, flushes the archive, rewrites the index record, flushes the index;
// at the end, every archive that received a payload is flushed.
class FloorPlanner {
 public:
  // The archive lengths are copied because planned expansions grow them here while the folder
  // itself stays as it is. `folder` is held by reference and must outlive the planner.
  FloorPlanner(const StreamedFolder& folder, const std::string& sidePath)
      : folder_(folder), side_(sidePath, std::ios::binary | std::ios::trunc) {
    for (uint32_t a = 0; a < kArchiveCount; ++a) lengths_[a] = folder.ArchiveLength(a);
  }

  void Add(const BenchRecord& record, uint32_t payloadOffset) {
    uint64_t target = folder_.Entry(record.archive, record.entry).offset;
    // Expand queues its own steps, so it has to run before the payload step is added: the payload
    // goes into the copy.
    if (record.kind == kKindMotion) target = Expand(record.archive, record.entry);
    if (record.kind == kKindBytes) target += record.contentOffset;
    steps_.push_back({'P', record.archive, target, payloadOffset, record.length});
    written_[record.archive] = true;
  }
  uint32_t Expansions() const { return expansions_; }

  // Meant to be called once, after the last Add, as it appends the final flushes to the steps and
  // closes the side file. The kind decides which words a line has: a flush is "F 2", a zero fill
  // "Z 2 5000 1144", and P and S lines carry a source before the length. ReadFloorPlan must parse
  // the same order.
  void Write(const std::string& planPath) {
    for (uint32_t a = 0; a < kArchiveCount; ++a) {
      if (written_[a]) steps_.push_back({'F', a, 0, 0, 0});
    }
    std::ofstream plan(planPath, std::ios::trunc);
    for (const FloorStep& s : steps_) {
      plan << s.kind << ' ' << s.file;
      if (s.kind != 'F') plan << ' ' << s.offset;
      if (s.kind == 'P' || s.kind == 'S') plan << ' ' << s.source;
      if (s.kind != 'F') plan << ' ' << s.length;
      plan << '\n';
    }
    // Closing writes out what is still buffered, so a failure shows in the check of side_ below.
    side_.close();
    if (!plan || !side_) throw std::runtime_error("cannot write " + planPath);
  }

 private:
  // Bytes missing to the next multiple of 2048: 1144 for 5000, and 0 for 4096 thanks to the outer
  // remainder.
  static uint64_t Fill(uint64_t length) { return (2048 - length % 2048) % 2048; }

  void Side(uint32_t file, uint64_t offset, const Bytes& bytes) {
    // The step needs the place where its bytes begin in the side file, so it is recorded before
    // sideLength_ grows.
    steps_.push_back({'S', file, offset, sideLength_, static_cast<uint32_t>(bytes.size())});
    side_.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    sideLength_ += bytes.size();
  }
  void Zeros(uint32_t file, uint64_t offset, uint64_t length) {
    // An archive that already ends on a boundary needs no fill, and so gets no step.
    if (length) steps_.push_back({'Z', file, offset, 0, static_cast<uint32_t>(length)});
  }

  // Returns where the motion block of the expanded copy lies.
  uint64_t Expand(uint32_t a, uint32_t n) {
    Bytes content = ContainerContent(a, n);
    uint32_t blockStart = 0;
    // The result needs no check, since MakeMotionContainer writes a matching header and both parts
    // whole. The start is 16 or 32.
    FindMotionBlock(content.data(), static_cast<uint32_t>(content.size()), &blockStart);
    // An entry is expanded once. A further record for it goes into the copy already planned and
    // adds no expansion steps.
    if (copies_.count({a, n})) return copies_[{a, n}] + blockStart;
    // An archive of 5000 bytes gets its copy at 6144, after 1144 zeros. A 3-part container of
    // 34832 bytes is then filled up by 2032, which leaves the archive at 43008 bytes, again a
    // multiple of 2048.
    uint64_t copy = lengths_[a] + Fill(lengths_[a]);
    Zeros(a, lengths_[a], copy - lengths_[a]);
    Side(a, copy, content);
    Zeros(a, copy + content.size(), Fill(content.size()));
    // The copy is flushed before the index record that points to it is written. In the other order
    // the index could name bytes that have not reached the disk.
    steps_.push_back({'F', a, 0, 0, 0});
    IndexEntry entry;
    entry.offset = copy;
    // The copy is stored decoded, so both sizes are the length of the content.
    entry.size = entry.storedSize = content.size();
    Bytes record(kIndexEntryBytes);
    SerializeIndexEntry(entry, record.data());
    // SectionBase counts records, not bytes, so the entry number is added before multiplying by
    // the record size.
    Side(kIndexFile, (uint64_t{folder_.SectionBase(a)} + n) * kIndexEntryBytes, record);
    steps_.push_back({'F', kIndexFile, 0, 0, 0});
    lengths_[a] = copy + content.size() + Fill(content.size());
    copies_[{a, n}] = copy;
    ++expansions_;
    return copy + blockStart;
  }

  const StreamedFolder& folder_;
  std::ofstream side_;
  uint64_t sideLength_ = 0;
  uint64_t lengths_[kArchiveCount];
  // Archive and entry number to the offset of the expanded copy in that archive.
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> copies_;
  std::vector<FloorStep> steps_;
  uint32_t expansions_ = 0;
  bool written_[kArchiveCount] = {};
};

// checked.exe: patch.exe's payloads and table with a check section made against the pristine
// folder, as `linkpatch-tool make --against` writes it.
void WriteCheckedPatch(const std::string& stubPath, const std::string& dir) {
  // Needs patch.exe finished and the pristine folder complete, as it loads the one and dry-runs it
  // on the other.
  PatchFile loaded;
  if (!LoadPatchFile(RealFileSystem(), dir + "/patch.exe", PatchUse::kRun, &loaded).ok())
    throw std::runtime_error("patch.exe cannot be loaded");
  std::unique_ptr<OverlayFileSystem> overlay = ScratchOverlay(RealFileSystem());
  DryRun run = RunDry(loaded, *overlay, dir + "/pristine");
  CFile& patch = *loaded.loaded.exe;
  const PatchTrailer& trailer = loaded.trailer();
  if (!run.failure.empty() || !run.refusal.empty())
    throw std::runtime_error("patch.exe does not dry-run on the pristine folder");
  std::vector<PayloadRecord> records;
  std::vector<RecordStates> states;
  // Records and states are added in pairs, so that states[i] belongs to records[i]. The payloads
  // are read back from patch.exe at the offsets its own records give.
  for (const DryRunStep& step : run.steps) {
    Bytes payload(step.record.payloadLength);
    patch.Seek(step.record.payloadOffset, CFile::kBegin);
    patch.Read(payload.data(), step.record.payloadLength);
    records.push_back({step.record.archive, step.record.entry, step.record.kind, payload});
    states.push_back(step.states);
  }
  uint64_t stubLength = std::filesystem::file_size(stubPath);
  WritePatchExecutable(stubPath, dir + "/checked.exe",
                       BuildCheckedPatchBlock(stubLength, trailer.layoutType, records, &states));
}

// bytes-N.exe and its floor plan: N one-byte records spread over the plain filler entries of
// every archive, 64 bytes apart in an entry, a few to an entry.
void WriteBytePatch(const std::string& stubPath, const std::string& dir, const EntryPlan& plan,
                    const StreamedFolder& folder, uint32_t count) {
  std::vector<std::pair<uint32_t, uint32_t>> fillers;
  for (uint32_t a = 0; a < kArchiveCount; ++a) {
    // Starts at 1 so that entry 0 stays untouched, as in PickFreeEntry.
    for (uint32_t n = 1; n < plan.archives[a].size(); ++n) {
      if (plan.archives[a][n] == 0) fillers.push_back({a, n});
    }
  }
  std::vector<BenchRecord> records;
  for (uint32_t i = 0; i < count; ++i) {
    auto [a, n] = fillers[i % fillers.size()];
    // Goes round all fillers before returning to one. With 1000 fillers, record 2500 lands in
    // fillers[500] at offset 2 x 64 = 128.
    uint32_t offset = static_cast<uint32_t>(i / fillers.size()) * 64;
    // The record is one byte long, so any offset below the stored size fits.
    if (offset >= folder.Entry(a, n).storedSize)
      throw std::runtime_error("the folder is too small for " + BytePatchName(count));
    records.push_back({a, n, kKindBytes, 1, offset});
  }
  // The round-robin above visits an entry again only after all the others. Sorting brings its
  // records together in ascending offset, and the patch and the plan both receive that order.
  std::sort(records.begin(), records.end(), [](const BenchRecord& x, const BenchRecord& y) {
    return std::tie(x.archive, x.entry, x.contentOffset) <
           std::tie(y.archive, y.entry, y.contentOffset);
  });
  FloorPlanner planner(folder, ByteFloorSide(dir, count));
  StreamedPatch patch(stubPath, dir + "/" + BytePatchName(count));
  for (uint32_t i = 0; i < count; ++i) {
    const BenchRecord& record = records[i];
    uint8_t byte = static_cast<uint8_t>(i * 31 + 7);
    uint32_t at =
        patch.AddRecord(record.archive, record.entry, kKindBytes, &byte, 1, record.contentOffset);
    planner.Add(record, at);
  }
  patch.Finish(1);
  planner.Write(ByteFloorPlan(dir, count));
}

}  // namespace

std::string BytePatchName(uint32_t records) {
  return "bytes-" + std::to_string(records) + ".exe";
}
std::string ByteFloorPlan(const std::string& dir, uint32_t records) {
  return dir + "/floor-" + std::to_string(records) + ".plan";
}
std::string ByteFloorSide(const std::string& dir, uint32_t records) {
  return dir + "/floor-" + std::to_string(records) + ".side";
}

// `file` is an archive number or kIndexFile; ReadFloorPlan rejects anything above that.
std::string FloorFileName(uint32_t file) {
  return WideToUtf8(FolderFileNames()[file]);
}

std::vector<FloorStep> ReadFloorPlan(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<FloorStep> steps;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    FloorStep step;
    words >> step.kind >> step.file;
    if (step.kind != 'F') words >> step.offset;
    if (step.kind == 'P' || step.kind == 'S') words >> step.source;
    if (step.kind != 'F') words >> step.length;
    // One check covers all the reads above, since a failed stream stays failed. A missing word, a
    // malformed number or a blank line ends up here.
    if (!words || step.file > kIndexFile) throw std::runtime_error("bad plan line: " + line);
    steps.push_back(step);
  }
  return steps;
}

BenchSummary GenerateBench(const BenchShape& shape, const std::string& stubPath,
                           const std::string& dir) {
  Random random(shape.seed);
  EntryPlan plan = MakeEntryPlan(shape, &random);
  std::filesystem::create_directories(dir + "/pristine");
  StreamedFolder folder(dir + "/pristine");
  WriteFolder(shape, plan, &random, &folder);

  BenchSummary summary;
  FloorPlanner planner(folder, dir + "/floor.side");
  StreamedPatch patch(stubPath, dir + "/patch.exe");
  for (size_t i = 0; i < plan.records.size(); ++i) {
    const BenchRecord& record = plan.records[i];
    // Seeded by the record's position in the shuffled list, so a different record order also
    // changes the payloads.
    Bytes payload =
        PatternBytes(shape.seed * 31 + 0x5000000 + static_cast<uint32_t>(i), record.length);
    uint32_t offset =
        patch.AddRecord(record.archive, record.entry, record.kind, payload.data(), record.length);
    planner.Add(record, offset);
    summary.payloadBytes += record.length;
  }
  // The patch has to be finished here because WriteCheckedPatch opens it by name.
  patch.Finish(1);
  WriteCheckedPatch(stubPath, dir);
  planner.Write(dir + "/floor.plan");
  // A patch with no records at all.
  StreamedPatch(stubPath, dir + "/empty.exe").Finish(1);
  for (uint32_t count : shape.byteRecords) WriteBytePatch(stubPath, dir, plan, folder, count);

  // These are the lengths of the pristine archives; the growth from expansions is not included.
  for (uint32_t a = 0; a < kArchiveCount; ++a) summary.archiveBytes += folder.ArchiveLength(a);
  summary.records = static_cast<uint32_t>(plan.records.size());
  summary.expansions = planner.Expansions();
  return summary;
}
