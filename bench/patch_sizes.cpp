/*
 * Measures how large a patch gets for a dozen small edits and prints one table row for each. A
 * pristine data folder is written once; for every edit a fresh copy of the contents is changed,
 * written as a second folder and compared with the first, once as a whole by the diff tool and
 * then file by file by xdelta3 and bsdiff. The helpers run shell commands and read results from
 * exit statuses, file sizes and the diff's output, and an unexpected failure is thrown and ends
 * the table.
 */
#include "bench/patch_sizes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "archive/folder_files.h"
#include "authoring/data_folder.h"
#include "authoring/sample_bytes.h"
#include "platform/utf8.h"
#include "tests/patcher_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMiB = 1024 * 1024;

// The entries the edits change, in a folder with the real entry counts and small plain entries
// everywhere else. The compressed one holds text, as compressed entries mostly do; the plain ones
// bytes that do not compress, so that neither side gains from the content itself.
struct Contents {
  Bytes plain = PatternBytes(7, 4 * kMiB);    // entry 10 of LINKDATA1
  Bytes compressed = TextBytes(8, 4 * kMiB);  // entry 20 of LINKDATA2, compressed
  Bytes other = PatternBytes(9, kMiB);        // entry 30 of LINKDATA3
  Bytes small = PatternBytes(10, 2000);       // entry 5 of LINKDATA0
};

// The comparison relies on Generate(1) giving the same folder on every call, so that two folders
// built here differ only through `c`.
DataFolder FolderOf(const Contents& c) {
  DataFolder folder = DataFolder::Generate(1);
  folder.archives[1][10] = PlainEntry(c.plain);
  folder.archives[2][20] = ChunkedEntry(c.compressed);
  folder.archives[3][30] = PlainEntry(c.other);
  folder.archives[0][5] = PlainEntry(c.small);
  return folder;
}

// XOR with a nonzero value guarantees that every byte in the range changes. The range must lie
// inside `bytes`, as nothing is checked here.
void Flip(Bytes* bytes, size_t at, size_t count) {
  for (size_t i = at; i < at + count; ++i) (*bytes)[i] ^= 0x5A;
}

// One table row: the label printed for it and the change it makes, in place, to a copy of the
// pristine contents.
struct Edit {
  const char* name;
  std::function<void(Contents*)> apply;
};

const std::vector<Edit>& Edits() {
  static const std::vector<Edit> edits = {
      {"4 bytes in a 4 MiB entry", [](Contents* c) { Flip(&c->plain, 2 * kMiB + 3, 4); }},
      {"4 bytes in a 4 MiB compressed entry",
       [](Contents* c) { Flip(&c->compressed, 2 * kMiB + 3, 4); }},
      {"16 x 4 bytes in 4 entries of 4 archives",
       [](Contents* c) {
         // Sixteen separate runs, one per round in each entry. Each offset must stay inside its
         // entry: in the last round, k = 3, the small entry is changed at 3 * 400 + 9 = 1209 to
         // 1212, below its 2000 bytes.
         for (uint32_t k = 0; k < 4; ++k) {
           Flip(&c->plain, k * kMiB + 1000 * k + 17, 4);
           Flip(&c->compressed, k * kMiB + 999 * k + 5, 4);
           Flip(&c->other, k * (kMiB / 4) + 333, 4);
           Flip(&c->small, k * 400 + 9, 4);
         }
       }},
      {"1 KiB rewritten in a 4 MiB entry", [](Contents* c) { Flip(&c->plain, kMiB, 1024); }},
      {"16 bytes appended to a 4 MiB entry",
       [](Contents* c) {
         Bytes tail = PatternBytes(11, 16);
         c->plain.insert(c->plain.end(), tail.begin(), tail.end());
       }},
      {"16 bytes inserted in a 4 MiB entry",
       [](Contents* c) {
         Bytes middle = PatternBytes(12, 16);
         // Inserting at the middle moves the entry's whole second half by 16 bytes, unlike the
         // edits that flip bytes where they stand.
         c->plain.insert(c->plain.begin() + 2 * kMiB, middle.begin(), middle.end());
       }},
      {"1 KiB deleted from a 4 MiB entry",
       [](Contents* c) {
         c->plain.erase(c->plain.begin() + 2 * kMiB, c->plain.begin() + 2 * kMiB + 1024);
       }},
      {"a byte inserted at a 4 MiB entry's start",
       [](Contents* c) { c->plain.insert(c->plain.begin(), 0x42); }},
      {"1,000 bytes changed across a 4 MiB entry",
       [](Contents* c) {
         // A fixed start gives the same positions on every run, which keeps the sizes comparable.
         // The shift below drops the low bits, which repeat after short periods in a generator
         // that wraps at 32 bits.
         uint32_t at = 12345;
         for (int i = 0; i < 1000; ++i) {
           at = at * 1103515245u + 12345u;
           c->plain[(at >> 4) % c->plain.size()] ^= 0xFF;
         }
       }},
      {"200 bytes inserted in a compressed text",
       [](Contents* c) {
         Bytes text = TextBytes(13, 200);
         c->compressed.insert(c->compressed.begin() + 2 * kMiB, text.begin(), text.end());
       }},
  };
  return edits;
}

std::string Quote(const std::string& path) {
  return "'" + path + "'";
}

bool Installed(const char* program) {
  // The shell's `command -v` exits with 0 only when it finds the program; what it prints is
  // discarded to keep the table clean.
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// The bytes `command` (which names its output `out`) writes, run on each pair of files.
uint64_t DeltaBytes(const std::string& command, const std::string& out) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return fs::file_size(out);
}

bool SameBytes(const std::string& a, const std::string& b) {
  // cmp exits with 0 only for identical files, so a file it cannot read counts as different too.
  return std::system(("cmp -s " + Quote(a) + " " + Quote(b)).c_str()) == 0;
}

// The number of records in the diff's last line, "PATCH: 3 records, layout 1".
std::string RecordCount(const std::string& output) {
  // In the example the last ": " is at 5 and the comma after it at 16, so 9 characters from 7 on
  // are taken: "3 records".
  size_t colon = output.rfind(": ");
  size_t comma = output.find(',', colon);
  if (colon == std::string::npos || comma == std::string::npos)
    throw std::runtime_error("unexpected diff output:\n" + output);
  return output.substr(colon + 2, comma - colon - 2);
}

}  // namespace

void PrintPatchSizes(const std::string& dir, const std::string& toolPath,
                     const std::string& stubPath, bool xdelta) {
  // Everything already in `dir` is deleted, so it must be a folder that holds nothing else of
  // value.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string original = dir + "/original", edited = dir + "/edited";
  fs::create_directories(original);
  fs::create_directories(edited);
  Contents pristine;
  FolderOf(pristine).Write(original);
  uint64_t stubBytes = fs::file_size(stubPath);

  printf(
      "\nPatch sizes for small edits (a folder with the real entry counts, %.1f MiB of "
      "archives):\nthe patch block linkpatch-tool diff writes (the patcher's %.0f KiB not "
      "counted), and xdelta3 -e -9 -s and bsdiff on each file that differs, each added up.\n\n",
      [&] {
        uint64_t total = 0;
        for (uint32_t a = 0; a < kArchiveCount; ++a)
          total += fs::file_size(ArchivePath(original, a));
        return total / double{kMiB};
      }(),
      stubBytes / 1024.0);
  bool bsdiff = Installed("bsdiff");
  printf("| %-40s | %-15s | %-10s | %14s | %21s | %21s |\n", "edit", "files differing", "records",
         "linkpatch B", "xdelta3 -9 B", "bsdiff B");
  printf(
      "|------------------------------------------|-----------------|------------|"
      "----------------|-----------------------|-----------------------|\n");
  for (const Edit& edit : Edits()) {
    // Starting from the pristine contents each time keeps one edit from adding to the next.
    Contents contents = pristine;
    edit.apply(&contents);
    FolderOf(contents).Write(edited);
    const std::string patch = dir + "/patch.exe";
    RunResult diff = RunNativeProgram(
        toolPath, {"diff", original, edited, "-o", patch, "--stub", stubPath}, dir);
    if (diff.exitStatus != 0) throw std::runtime_error("diff failed:\n" + diff.output);
    // Counts only what the patch file holds beyond the stub's own size.
    uint64_t block = fs::file_size(patch) - stubBytes;

    int differing = 0;
    uint64_t xdeltaBytes = 0, bsdiffBytes = 0;
    for (const std::wstring& name : FolderFileNames()) {
      std::string before = InFolder(original, WideToUtf8(name)),
                  after = InFolder(edited, WideToUtf8(name));
      if (SameBytes(before, after)) continue;
      ++differing;
      std::string out = dir + "/delta.out", files = Quote(before) + " " + Quote(after);
      // The -f lets xdelta3 overwrite delta.out, which is reused for every file and edit.
      if (xdelta) xdeltaBytes += DeltaBytes("xdelta3 -e -9 -f -s " + files + " " + Quote(out), out);
      if (bsdiff) bsdiffBytes += DeltaBytes("bsdiff " + files + " " + Quote(out), out);
    }
    // A tool that was not run gets a note instead of a misleading 0.
    std::string xdeltaText = xdelta ? std::to_string(xdeltaBytes) : "xdelta3 not installed";
    std::string bsdiffText = bsdiff ? std::to_string(bsdiffBytes) : "bsdiff not installed";
    printf("| %-40s | %15d | %-10s | %14llu | %21s | %21s |\n", edit.name, differing,
           RecordCount(diff.output).c_str(), static_cast<unsigned long long>(block),
           xdeltaText.c_str(), bsdiffText.c_str());
  }
  // Reached only on success; after a throw the files stay until the next call clears them.
  fs::remove_all(dir);
}
