// linkpatch_bench: times the patcher against the undoable floor (the same writes, with a journal
// of the old bytes, one flush per changed file and a receipt, nothing else; floor_writer.cpp),
// the unjournalled floor (the writes alone) and xdelta3 applying a delta of the same change, on
// generated data folders; counts each one's bytes read and written, system calls and flushes;
// and times patches of many one-byte records, per record.
//
//   linkpatch_bench [--size GiB] [--reps N] [--dir DIR] [--smoke] [--keep] [--main-only]
//
// --smoke: a tiny folder and one run each, to check the pipeline; --keep: leave the generated
// folders in DIR; --main-only: skip the runs at other archive and patch sizes.
//
// Every run starts from a fresh copy of the pristine folder, made and synced to disk before the
// clock starts. The contenders run alternately, `reps` rounds (see Compare); the runs at other
// archive and patch sizes take at most 3 rounds. First, before any timing, the sizes of the
// patches for a few small edits beside xdelta3's (patch_sizes.h).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/patch_sizes.h"
#include "tests/patcher_runner.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  double gib = 1.0;
  int reps = 9;
  std::string dir = "build/bench";
  bool smoke = false;
  bool keep = false;
  bool mainOnly = false;
};

struct Sample {
  double wall = 0, cpu = 0;
  long rssKiB = 0;
};

// What a run read and wrote through system calls (/proc/PID/io), and its system calls and flushes
// (strace -c; `traced` false when strace is not installed).
struct Costs {
  uint64_t bytesRead = 0, bytesWritten = 0;
  bool traced = false;
  uint64_t calls = 0, fdatasyncs = 0, fsyncs = 0;
};

// Fills the calls of `costs` from strace -c's table: "% time  seconds  usecs/call  calls  [errors]
// syscall", ending with a "total" line.
void ReadStraceTable(const std::string& path, Costs* costs) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> words;
    for (size_t at = line.find_first_not_of(' '); at != std::string::npos;
         at = line.find_first_not_of(' ', at)) {
      size_t end = std::min(line.find(' ', at), line.size());
      words.push_back(line.substr(at, end - at));
      at = end;
    }
    if (words.size() < 5 || words[0][0] == '%' || words[0][0] == '-') continue;
    uint64_t calls = std::strtoull(words[3].c_str(), nullptr, 10);
    if (words.back() == "total") costs->calls = calls;
    if (words.back() == "fdatasync") costs->fdatasyncs = calls;
    if (words.back() == "fsync") costs->fsyncs = calls;
  }
}

struct Stats {
  double wall = 0, wallMin = 0, wallMax = 0, cpu = 0;
  long rssKiB = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Stats Summarise(const std::vector<Sample>& samples) {
  std::vector<double> walls, cpus;
  Stats stats;
  for (const Sample& s : samples) {
    walls.push_back(s.wall), cpus.push_back(s.cpu);
    stats.rssKiB = std::max(stats.rssKiB, s.rssKiB);
  }
  stats.wall = Median(walls);
  stats.wallMin = *std::min_element(walls.begin(), walls.end());
  stats.wallMax = *std::max_element(walls.begin(), walls.end());
  stats.cpu = Median(cpus);
  return stats;
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string Quote(const std::string& path) {
  return "'" + path + "'";
}

bool HaveXdelta() {
  return std::system("command -v xdelta3 >/dev/null 2>&1") == 0;
}

bool SameBytes(const std::string& a, const std::string& b) {
  return std::system(("cmp -s " + Quote(a) + " " + Quote(b)).c_str()) == 0;
}

uint32_t CountDone(const std::string& output) {
  uint32_t count = 0;
  for (size_t at = output.find("Done\n"); at != std::string::npos;
       at = output.find("Done\n", at + 1))
    ++count;
  return count;
}

// A benchmark folder: pristine data, patch, floor plan; `run/` is the copy each run works on.
class Scenario {
 public:
  Scenario(const std::string& dir, const BenchShape& shape) : dir_(dir), shape_(shape) {}

  void Generate() {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    summary_ = GenerateBench(shape_, LINKPATCH_BINARY, dir_);
  }

  // Copies the pristine folder to run/ and syncs, so no run pays for another's writes.
  void Restore() {
    fs::remove_all(Run());
    Shell("cp -r --reflink=auto " + Quote(dir_ + "/pristine") + " " + Quote(Run()));
    sync();
  }

  Sample Patcher(const std::string& exe = "patch.exe", uint32_t expectedDone = kAllRecords) {
    RunResult result;
    Sample sample =
        Timed([&] { result = RunMeasured(LINKPATCH_PEAK_RSS, dir_ + "/" + exe, {}, Run()); });
    if (expectedDone == kAllRecords) expectedDone = exe == "empty.exe" ? 0 : summary_.records;
    if (result.exitStatus != 0 || result.output.find("Success!") == std::string::npos ||
        CountDone(result.output) != expectedDone)
      throw std::runtime_error("patcher failed:\n" + result.output.substr(0, 4000));
    return Add(sample, result);
  }
  static constexpr uint32_t kAllRecords = UINT32_MAX;

  // The undoable floor (`undoable`) or the unjournalled one, for patch.exe or for bytes-N.exe.
  Sample Floor(bool undoable = true, uint32_t byteRecords = 0) {
    RunResult result;
    Sample sample = Timed([&] {
      result = RunMeasured(LINKPATCH_PEAK_RSS, LINKPATCH_FLOOR,
                           FloorArguments(undoable, byteRecords), Run());
    });
    if (result.exitStatus != 0) throw std::runtime_error("floor writer failed");
    return Add(sample, result);
  }

  std::vector<std::string> FloorArguments(bool undoable, uint32_t byteRecords) const {
    std::vector<std::string> words;
    if (!undoable) words.push_back("--unjournalled");
    if (byteRecords == 0) {
      words.insert(words.end(), {Plan(), dir_ + "/floor.side", dir_ + "/patch.exe"});
    } else {
      words.insert(words.end(), {ByteFloorPlan(dir_, byteRecords), ByteFloorSide(dir_, byteRecords),
                                 dir_ + "/" + BytePatchName(byteRecords)});
    }
    return words;
  }
  std::string FloorCommand(bool undoable, uint32_t byteRecords = 0) const {
    std::string command = Quote(LINKPATCH_FLOOR);
    for (const std::string& word : FloorArguments(undoable, byteRecords))
      command += " " + Quote(word);
    return command;
  }

  Sample Xdelta() {
    Sample total;
    for (uint32_t f = 0; f <= kIndexFile; ++f) {
      std::string name = FloorFileName(f);
      RunResult result;
      Sample sample = Timed([&] {
        result = RunMeasured(LINKPATCH_PEAK_RSS, "xdelta3",
                             {"-d", "-f", "-s", name, Delta(f), name + ".new"}, Run());
        fs::rename(Run() + "/" + name + ".new", Run() + "/" + name);
      });
      if (result.exitStatus != 0) throw std::runtime_error("xdelta3 -d failed on " + name);
      sample = Add(sample, result);
      total.wall += sample.wall, total.cpu += sample.cpu;
      total.rssKiB = std::max(total.rssKiB, sample.rssKiB);
    }
    return total;
  }

  // One run of each, compared byte for byte; keeps the patcher's result to make the deltas from.
  void Verify(bool xdelta) {
    Restore();
    Patcher();
    fs::remove_all(dir_ + "/patched");
    fs::rename(Run(), dir_ + "/patched");
    Restore();
    Patcher("checked.exe");
    Expect("the patch with its check section");
    Restore();
    Floor();
    Expect("the undoable floor");
    Restore();
    Floor(false);
    Expect("the unjournalled floor");
    if (!xdelta) return;
    for (uint32_t f = 0; f <= kIndexFile; ++f) {
      std::string name = FloorFileName(f);
      Shell("xdelta3 -e -f -s " + Quote(dir_ + "/pristine/" + name) + " " +
            Quote(dir_ + "/patched/" + name) + " " + Quote(Delta(f)));
    }
    Restore();
    Xdelta();
    Expect("xdelta3");
  }

  // The journal the patcher keeps as its receipt, beside the undoable floor's.
  void Durability() {
    Restore();
    Patcher();
    std::string receipt = Run() + "/linkpatch.receipt.0001";
    uint64_t bytes = fs::exists(receipt) ? fs::file_size(receipt) : 0;
    Restore();
    Floor();
    std::string floorReceipt = Run() + "/floor.receipt";
    uint64_t floorBytes = fs::exists(floorReceipt) ? fs::file_size(floorReceipt) : 0;
    printf(
        "Journal (kept as the receipt): %llu bytes (the undoable floor's %llu), for %.1f MB of "
        "payload.\n\n",
        static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(floorBytes),
        summary_.payloadBytes / 1e6);
  }

  // What `command` (run in a fresh copy of the folder) reads, writes and asks of the system.
  Costs Measure(const std::string& command) {
    Costs costs;
    Restore();
    std::string io = dir_ + "/io.txt";
    Shell("cd " + Quote(Run()) + " && " + Quote(LINKPATCH_IO_PROBE) + " " + Quote(io) + " " +
          command + " </dev/null >/dev/null");
    std::ifstream in(io);
    in >> costs.bytesRead >> costs.bytesWritten;
    if (std::system("command -v strace >/dev/null 2>&1") != 0) return costs;
    Restore();
    std::string out = dir_ + "/strace.txt";
    Shell("cd " + Quote(Run()) + " && strace -f -c -o " + Quote(out) + " " + command +
          " </dev/null >/dev/null");
    costs.traced = true;
    ReadStraceTable(out, &costs);
    return costs;
  }

  // The result of the last run becomes the one later runs are checked against (ExpectPatched).
  void KeepAsPatched() {
    fs::remove_all(Patched());
    fs::rename(Run(), Patched());
  }
  void ExpectPatched(const std::string& who) { Expect(who); }

  const BenchSummary& Summary() const { return summary_; }
  const std::string& Dir() const { return dir_; }
  std::string Run() const { return dir_ + "/run"; }

 private:
  template <typename F>
  static Sample Timed(F body) {
    auto start = std::chrono::steady_clock::now();
    body();
    Sample sample;
    sample.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return sample;
  }
  static Sample Add(Sample sample, const RunResult& result) {
    sample.cpu = result.userSeconds + result.systemSeconds;
    sample.rssKiB = result.peakRssKiB;
    return sample;
  }
  void Expect(const std::string& who) {
    for (uint32_t f = 0; f <= kIndexFile; ++f) {
      std::string name = FloorFileName(f);
      if (!SameBytes(Run() + "/" + name, Patched() + "/" + name))
        throw std::runtime_error(who + " and the patcher differ on " + name);
    }
  }
  std::string Patched() const { return dir_ + "/patched"; }
  std::string Plan() const { return dir_ + "/floor.plan"; }
  std::string Delta(uint32_t f) const { return dir_ + "/" + FloorFileName(f) + ".vcdiff"; }

  std::string dir_;
  BenchShape shape_;
  BenchSummary summary_;
};

struct Row {
  const char* name;
  Stats stats;
};

void PrintTable(const std::vector<Row>& rows, const Stats& floor, const Stats* xdelta) {
  printf("| %-9s | %-26s | %8s | %9s | %8s | %10s |\n", "run", "wall s: median [min-max]", "CPU s",
         "peak RSS", "x floor", "x xdelta3");
  printf(
      "|-----------|----------------------------|----------|-----------|----------|------------|"
      "\n");
  for (const Row& row : rows) {
    char wall[64], ratio[32] = "n/a";
    snprintf(wall, sizeof wall, "%.3f [%.3f-%.3f]", row.stats.wall, row.stats.wallMin,
             row.stats.wallMax);
    if (xdelta) snprintf(ratio, sizeof ratio, "%.3f", row.stats.wall / xdelta->wall);
    printf("| %-9s | %-26s | %8.3f | %6.1f MiB | %8.2f | %10s |\n", row.name, wall, row.stats.cpu,
           row.stats.rssKiB / 1024.0, row.stats.wall / floor.wall, ratio);
  }
}

// Times the contenders alternately on `scenario` and prints the table. Each round runs xdelta3
// once and the patcher, the patcher on the patch with its check section ("verified"), the
// undoable floor and the unjournalled one kPairsPerRound times each, in turn: their runs are short
// and the disk's flush latency varies, so they need more samples. Returns the undoable floor's
// figures.
constexpr int kPairsPerRound = 3;
constexpr int kContenders = 4;

Stats Compare(Scenario& scenario, int rounds, bool xdelta) {
  std::vector<Sample> runs[kContenders], delta;
  for (int round = 0; round < rounds; ++round) {
    if (xdelta && round % 2 == 0) scenario.Restore(), delta.push_back(scenario.Xdelta());
    for (int k = 0; k < kContenders * kPairsPerRound; ++k) {
      scenario.Restore();
      int turn = (k + round) % kContenders;
      runs[turn].push_back(turn == 0   ? scenario.Patcher()
                           : turn == 1 ? scenario.Patcher("checked.exe")
                                       : scenario.Floor(turn == 2));
    }
    if (xdelta && round % 2 == 1) scenario.Restore(), delta.push_back(scenario.Xdelta());
  }
  Stats floorStats = Summarise(runs[2]);
  std::vector<Row> rows = {{"linkpatch", Summarise(runs[0])},
                           {"verified", Summarise(runs[1])},
                           {"floor", floorStats},
                           {"unjournal", Summarise(runs[3])}};
  Stats deltaStats;
  if (xdelta) rows.push_back({"xdelta3", deltaStats = Summarise(delta)});
  PrintTable(rows, floorStats, xdelta ? &deltaStats : nullptr);
  const Stats& ours = rows[0].stats;
  const Stats& checked = rows[1].stats;
  printf(
      "\n\"floor\" is the undoable floor (journal, one flush per file, receipt), \"unjournal\" "
      "the writes alone. The check section costs %.1f ms by medians, %.1f ms by the fastest runs; "
      "verified runs take %.2fx the floor.\n",
      (checked.wall - ours.wall) * 1e3, (checked.wallMin - ours.wallMin) * 1e3,
      checked.wall / floorStats.wall);
  printf("By the fastest runs: linkpatch %.2fx the floor, verified %.2fx",
         ours.wallMin / floorStats.wallMin, checked.wallMin / floorStats.wallMin);
  if (xdelta)
    printf("; by medians, linkpatch is %.1fx faster than xdelta3 (%.1fx by the fastest runs)",
           deltaStats.wall / ours.wall, deltaStats.wallMin / ours.wallMin);
  printf("\n");
  return floorStats;
}

void PrintCosts(const char* name, const Costs& costs, const Costs* floor) {
  char calls[96] = "strace not installed";
  if (costs.traced)
    snprintf(calls, sizeof calls, "%llu | %llu + %llu",
             static_cast<unsigned long long>(costs.calls),
             static_cast<unsigned long long>(costs.fdatasyncs),
             static_cast<unsigned long long>(costs.fsyncs));
  char ratio[48] = "";
  if (floor && floor->bytesRead && floor->bytesWritten)
    snprintf(ratio, sizeof ratio, " | %.2f / %.2f",
             static_cast<double>(costs.bytesRead) / static_cast<double>(floor->bytesRead),
             static_cast<double>(costs.bytesWritten) / static_cast<double>(floor->bytesWritten));
  printf("| %-9s | %9.2f MB | %9.2f MB | %s%s |\n", name, costs.bytesRead / 1e6,
         costs.bytesWritten / 1e6, calls, ratio);
}

// Bytes read and written, system calls and flushes of each contender, one run each on a fresh
// copy.
void CompareCosts(Scenario& scenario) {
  Costs floor = scenario.Measure(scenario.FloorCommand(true));
  printf(
      "\n| run       | bytes read   | bytes written | system calls | fdatasync + fsync | read / "
      "written x floor |\n|---|---|---|---|---|---|\n");
  PrintCosts("linkpatch", scenario.Measure(Quote(scenario.Dir() + "/patch.exe")), &floor);
  PrintCosts("verified", scenario.Measure(Quote(scenario.Dir() + "/checked.exe")), &floor);
  PrintCosts("floor", floor, &floor);
  PrintCosts("unjournal", scenario.Measure(scenario.FloorCommand(false)), &floor);
}

// The patches of one-byte records: the time and the system calls a record costs, beside the
// undoable floor's, by medians of `reps` interleaved runs each (and one run each under strace).
void PerRecord(Scenario& scenario, const std::vector<uint32_t>& counts, int reps,
               double emptySeconds) {
  printf(
      "\nOne-byte records (bytes-N.exe; us per record beyond the empty patch's %.1f ms):\n\n"
      "| records | linkpatch s | floor s | x floor | us / record | floor us / record | "
      "system calls / record | floor's | peak RSS |\n|---|---|---|---|---|---|---|---|---|\n",
      emptySeconds * 1e3);
  for (uint32_t count : counts) {
    std::string exe = BytePatchName(count);
    scenario.Restore();
    scenario.Patcher(exe, count);
    scenario.KeepAsPatched();
    scenario.Restore();
    scenario.Floor(true, count);
    scenario.ExpectPatched("the undoable floor of " + exe);
    std::vector<Sample> ours, floor;
    for (int rep = 0; rep < reps; ++rep) {
      for (int turn = 0; turn < 2; ++turn) {
        scenario.Restore();
        if ((turn + rep) % 2 == 0)
          ours.push_back(scenario.Patcher(exe, count));
        else
          floor.push_back(scenario.Floor(true, count));
      }
    }
    Stats mine = Summarise(ours), theirs = Summarise(floor);
    Costs ourCosts = scenario.Measure(Quote(scenario.Dir() + "/" + exe));
    Costs floorCosts = scenario.Measure(scenario.FloorCommand(true, count));
    printf("| %u | %.3f | %.3f | %.2f | %.1f | %.1f | %.1f | %.1f | %.1f MiB |\n", count, mine.wall,
           theirs.wall, mine.wall / theirs.wall, (mine.wall - emptySeconds) / count * 1e6,
           theirs.wall / count * 1e6, static_cast<double>(ourCosts.calls) / count,
           static_cast<double>(floorCosts.calls) / count, mine.rssKiB / 1024.0);
  }
}

void Describe(const Scenario& scenario, int reps) {
  const BenchSummary& s = scenario.Summary();
  printf(
      "\nArchives %.3f GiB, %u records (%u expansions), %.1f MB of payload; %d runs of xdelta3, %d"
      " of the others:\n\n",
      s.archiveBytes / 1073741824.0, s.records, s.expansions, s.payloadBytes / 1e6, reps,
      reps * kPairsPerRound);
}

// Seconds to read `path` four times: into one buffer already in memory (`fresh` false), or into
// four new arrays held at once, as the four archive objects of a run do.
double ReadFourTimes(const std::string& path, bool fresh) {
  size_t length = fs::file_size(path);
  std::unique_ptr<char[]> arrays[4];
  arrays[0].reset(new char[length]);
  std::fill(arrays[0].get(), arrays[0].get() + length, 0);
  if (fresh) arrays[0].reset(new char[length]);
  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < 4; ++k) {
    if (fresh && k > 0) arrays[k].reset(new char[length]);
    std::ifstream in(path, std::ios::binary);
    in.read((fresh ? arrays[k] : arrays[0]).get(), static_cast<std::streamsize>(length));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The authors' diff of the pristine folder and the patched one: reads both folders whole, one
// entry of each in memory at a time.
void DiffFolders(Scenario& scenario, int reps) {
  std::vector<Sample> runs;
  std::string output;
  for (int rep = 0; rep < reps; ++rep) {
    RunResult result;
    std::string dir = scenario.Dir();
    auto start = std::chrono::steady_clock::now();
    result = RunMeasured(LINKPATCH_PEAK_RSS, LINKPATCH_TOOL,
                         {"diff", dir + "/pristine", dir + "/patched", "-o", dir + "/diff.exe",
                          "--stub", LINKPATCH_BINARY},
                         dir, "");
    Sample sample;
    sample.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sample.cpu = result.userSeconds + result.systemSeconds;
    sample.rssKiB = result.peakRssKiB;
    if (result.exitStatus != 0) throw std::runtime_error("diff failed:\n" + result.output);
    output = result.output;
    runs.push_back(sample);
  }
  Stats stats = Summarise(runs);
  size_t last = output.rfind(": ", output.size() - 2);
  printf(
      "\ndiff of the pristine and the patched folder (%.3f GiB of archives each): %.2f s "
      "[%.2f-%.2f], CPU %.2f s, peak RSS %.1f MiB; %s",
      scenario.Summary().archiveBytes / 1073741824.0, stats.wall, stats.wallMin, stats.wallMax,
      stats.cpu, stats.rssKiB / 1024.0, output.substr(last + 2).c_str());
}

// The empty patch validates only: its time beside the undoable floor's install and four plain
// reads of the index. Returns its median wall time.
double EmptyPatch(Scenario& scenario, int reps, const Stats& floor) {
  scenario.Restore();
  std::vector<Sample> runs;
  std::vector<double> warm, fresh;
  std::string index = scenario.Run() + "/LINKDATA.idx";
  for (int rep = 0; rep < reps; ++rep) {
    runs.push_back(scenario.Patcher("empty.exe"));
    warm.push_back(ReadFourTimes(index, false));
    fresh.push_back(ReadFourTimes(index, true));
  }
  Stats stats = Summarise(runs);
  printf(
      "\nEmpty patch on the full-size folder: %.2f ms [%.2f-%.2f] (%.2fx the undoable floor's "
      "install), peak RSS %.1f MiB.\n"
      "Reading LINKDATA.idx (%.2f MB) four times: %.2f ms into one buffer in memory, %.2f ms into"
      " four new arrays.\n",
      stats.wall * 1e3, stats.wallMin * 1e3, stats.wallMax * 1e3, stats.wall / floor.wall,
      stats.rssKiB / 1024.0, fs::file_size(index) / 1e6, Median(warm) * 1e3, Median(fresh) * 1e3);
  return stats.wall;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--size" && hasValue)
      options.gib = atof(argv[++i]);
    else if (arg == "--reps" && hasValue)
      options.reps = atoi(argv[++i]);
    else if (arg == "--dir" && hasValue)
      options.dir = argv[++i];
    else if (arg == "--smoke")
      options.smoke = true;
    else if (arg == "--keep")
      options.keep = true;
    else if (arg == "--main-only")
      options.mainOnly = true;
    else
      throw std::runtime_error(
          "usage: linkpatch_bench [--size GiB] [--reps N] [--dir DIR] [--smoke] [--keep] "
          "[--main-only]");
  }
  // The largest archive holds 61% of the bytes and must stay below 4 GiB, at 4 times the size
  // for the scaling runs.
  double largest = options.mainOnly ? options.gib : options.gib * 4;
  if (options.gib <= 0 || largest > 6 || options.reps < 1)
    throw std::runtime_error(
        "--size must lie in (0, 1.5] GiB, (0, 6] with --main-only; --reps >= 1");
  if (options.smoke) options.gib = 0.02, options.reps = 1;
  options.dir = fs::absolute(options.dir).string();
  return options;
}

void RunScenario(const Options& options, const std::string& name, BenchShape shape, int reps,
                 bool xdelta, bool emptyPatch) {
  Scenario scenario(options.dir + "/" + name, shape);
  fprintf(stderr, "== %s: generating %.2f GiB\n", name.c_str(), shape.gib);
  scenario.Generate();
  scenario.Verify(xdelta);
  scenario.Durability();
  Describe(scenario, reps);
  Stats floor = Compare(scenario, reps, xdelta);
  CompareCosts(scenario);
  if (emptyPatch) {
    double empty = EmptyPatch(scenario, reps, floor);
    DiffFolders(scenario, std::min(reps, 3));
    PerRecord(scenario, shape.byteRecords, std::min(reps, 3), empty);
  }
  if (!options.keep) fs::remove_all(scenario.Dir());
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    Options options = ParseOptions(argc, argv);
    bool xdelta = HaveXdelta();
    if (!xdelta) printf("xdelta3 not found: its column is left out\n");
    PrintPatchSizes(options.dir + "/sizes", LINKPATCH_TOOL, LINKPATCH_BINARY, xdelta);
    BenchShape main;
    main.gib = options.gib;
    if (options.smoke) {
      main.entryRecords = 20, main.motionRecords = 5, main.motionContainers = 30;
      main.byteRecords = {1000};
    }
    int scalingReps = std::min(options.reps, 3);
    RunScenario(options, "main", main, options.reps, xdelta, true);
    if (options.mainOnly) return 0;
    main.byteRecords.clear();
    for (double factor : {0.25, 4.0}) {
      BenchShape shape = main;
      shape.gib = main.gib * factor;
      RunScenario(options, "size", shape, scalingReps, xdelta, false);
    }
    for (double factor : {0.25, 4.0}) {
      BenchShape shape = main;
      shape.entryRecords = static_cast<uint32_t>(main.entryRecords * factor);
      shape.motionRecords = static_cast<uint32_t>(main.motionRecords * factor);
      RunScenario(options, "records", shape, scalingReps, xdelta, false);
    }
    if (!options.keep) fs::remove_all(options.dir);
    return 0;
  } catch (const std::exception& error) {
    fprintf(stderr, "linkpatch_bench: %s\n", error.what());
    return 1;
  }
}
