// linkpatch_bench: times the patcher against the floor (the same writes and flushes, nothing
// else) and against xdelta3 applying a delta of the same change, on generated data folders.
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

  Sample Patcher(const std::string& exe = "patch.exe") {
    RunResult result;
    Sample sample =
        Timed([&] { result = RunMeasured(LINKPATCH_PEAK_RSS, dir_ + "/" + exe, {}, Run()); });
    uint32_t expectedDone = exe == "empty.exe" ? 0 : summary_.records;
    if (result.exitStatus != 0 || result.output.find("Success!") == std::string::npos ||
        CountDone(result.output) != expectedDone)
      throw std::runtime_error("patcher failed:\n" + result.output);
    return Add(sample, result);
  }

  Sample Floor() {
    RunResult result;
    Sample sample = Timed([&] {
      result = RunMeasured(LINKPATCH_PEAK_RSS, LINKPATCH_FLOOR,
                           {Plan(), dir_ + "/floor.side", dir_ + "/patch.exe"}, Run());
    });
    if (result.exitStatus != 0) throw std::runtime_error("floor writer failed");
    return Add(sample, result);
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
    Expect("floor writer");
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

  // The journal the patcher keeps as its receipt, and the flushes each writer makes (counted by
  // strace, when it is installed), on a fresh copy each.
  void Durability() {
    Restore();
    Patcher();
    std::string receipt = Run() + "/linkpatch.receipt.0001";
    uint64_t bytes = fs::exists(receipt) ? fs::file_size(receipt) : 0;
    printf("Journal (kept as the receipt): %llu bytes, for %.1f MB of payload.\n",
           static_cast<unsigned long long>(bytes), summary_.payloadBytes / 1e6);
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
      printf("Flushes: strace not installed\n\n");
      return;
    }
    auto count = [&](const std::string& command) {
      Restore();
      std::string out = dir_ + "/flushes.txt";
      Shell("cd " + Quote(Run()) + " && strace -f -c -e trace=fdatasync,fsync -o " + Quote(out) +
            " " + command + " </dev/null >/dev/null");
      // strace -c's table: "% time  seconds  usecs/call  calls  [errors]  syscall".
      std::ifstream in(out);
      std::string line;
      int calls[2] = {0, 0};  // fdatasync, fsync
      while (std::getline(in, line)) {
        std::vector<std::string> words;
        for (size_t at = line.find_first_not_of(' '); at != std::string::npos;
             at = line.find_first_not_of(' ', at)) {
          size_t end = std::min(line.find(' ', at), line.size());
          words.push_back(line.substr(at, end - at));
          at = end;
        }
        if (words.size() >= 5 && (words.back() == "fdatasync" || words.back() == "fsync"))
          calls[words.back() == "fsync"] = std::atoi(words[3].c_str());
      }
      return std::to_string(calls[0]) + " fdatasync + " + std::to_string(calls[1]) + " fsync";
    };
    std::string ours = count(Quote(dir_ + "/patch.exe"));
    std::string floor = count(Quote(LINKPATCH_FLOOR) + " " + Quote(Plan()) + " " +
                              Quote(dir_ + "/floor.side") + " " + Quote(dir_ + "/patch.exe"));
    printf("Flushes: linkpatch %s; floor %s.\n\n", ours.c_str(), floor.c_str());
  }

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
  void Expect(const char* who) {
    for (uint32_t f = 0; f <= kIndexFile; ++f) {
      std::string name = FloorFileName(f);
      if (!SameBytes(Run() + "/" + name, dir_ + "/patched/" + name))
        throw std::runtime_error(std::string(who) + " and the patcher differ on " + name);
    }
  }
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
// once and the patcher, the patcher on the patch with its check section ("verified") and the
// floor kPairsPerRound times each, in turn: their runs are short and the disk's flush latency
// varies, so they need more samples.
constexpr int kPairsPerRound = 3;

void Compare(Scenario& scenario, int rounds, bool xdelta) {
  std::vector<Sample> patcher, verified, floor, delta;
  for (int round = 0; round < rounds; ++round) {
    if (xdelta && round % 2 == 0) scenario.Restore(), delta.push_back(scenario.Xdelta());
    for (int k = 0; k < 3 * kPairsPerRound; ++k) {
      scenario.Restore();
      int turn = (k + round) % 3;
      if (turn == 0)
        patcher.push_back(scenario.Patcher());
      else if (turn == 1)
        verified.push_back(scenario.Patcher("checked.exe"));
      else
        floor.push_back(scenario.Floor());
    }
    if (xdelta && round % 2 == 1) scenario.Restore(), delta.push_back(scenario.Xdelta());
  }
  Stats floorStats = Summarise(floor);
  std::vector<Row> rows = {
      {"linkpatch", Summarise(patcher)}, {"verified", Summarise(verified)}, {"floor", floorStats}};
  Stats deltaStats;
  if (xdelta) rows.push_back({"xdelta3", deltaStats = Summarise(delta)});
  PrintTable(rows, floorStats, xdelta ? &deltaStats : nullptr);
  const Stats& ours = rows[0].stats;
  const Stats& checked = rows[1].stats;
  printf(
      "\nThe check section costs %.1f ms by medians, %.1f ms by the "
      "fastest runs; verified runs take %.2fx the floor.\n",
      (checked.wall - ours.wall) * 1e3, (checked.wallMin - ours.wallMin) * 1e3,
      checked.wall / floorStats.wall);
  printf("By the fastest runs: linkpatch %.2fx the floor, verified %.2fx",
         ours.wallMin / floorStats.wallMin, checked.wallMin / floorStats.wallMin);
  if (xdelta)
    printf("; by medians, linkpatch is %.1fx faster than xdelta3 (%.1fx by the fastest runs)",
           deltaStats.wall / ours.wall, deltaStats.wallMin / ours.wallMin);
  printf("\n");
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

// The empty patch validates only: its time beside four plain reads of the index.
void EmptyPatch(Scenario& scenario, int reps) {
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
      "\nEmpty patch on the full-size folder: %.2f ms [%.2f-%.2f], peak RSS %.1f MiB.\n"
      "Reading LINKDATA.idx (%.2f MB) four times: %.2f ms into one buffer in memory, %.2f ms into"
      " four new arrays.\n",
      stats.wall * 1e3, stats.wallMin * 1e3, stats.wallMax * 1e3, stats.rssKiB / 1024.0,
      fs::file_size(index) / 1e6, Median(warm) * 1e3, Median(fresh) * 1e3);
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
  Compare(scenario, reps, xdelta);
  if (emptyPatch) EmptyPatch(scenario, reps), DiffFolders(scenario, std::min(reps, 3));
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
    if (options.smoke) main.entryRecords = 20, main.motionRecords = 5, main.motionContainers = 30;
    int scalingReps = std::min(options.reps, 3);
    RunScenario(options, "main", main, options.reps, xdelta, true);
    if (options.mainOnly) return 0;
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
