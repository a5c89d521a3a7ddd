// End-to-end: the built patcher's command line and standard streams. Where it finds the data
// folder (named, current, its own), what it says when no folder holds the files, its options, the
// key wait that only a terminal gets, --check and --json, and writes that fail (a closed standard
// output, the file-size limit) reported instead of ending the process. Each run's standard output,
// standard error, exit status and the data folders' bytes are compared exactly.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/patch/check_section_writer.h"
#include "app/patch/content_hash.h"
#include "app/patch/patch_identity.h"
#include "app/program/patcher_options.h"
#include "platform/utf8.h"
#include "tests/fixtures.h"
#include "tests/json_schema_check.h"
#include "tests/patcher_runner.h"

namespace {

const char* const kFiles[] = {"LINKDATA0.BIN", "LINKDATA1.BIN", "LINKDATA2.BIN", "LINKDATA3.BIN",
                              "LINKDATA.idx"};
// The patcher ends in well under a second natively and in a few under wine; a wine start on a
// two-core machine busy with other builds is many times slower. Only a hang reaches the
// bound that every program of the tests has.
constexpr auto kEndBound = std::chrono::seconds(kProgramBoundSeconds);

enum class Input {
  kClosedPipe,  // a pipe closed at once: the end of input
  kOpenPipe,    // a pipe we keep open and never write, like `sleep 30 | patch.exe`
  kNullDevice,  // /dev/null
  kTerminal,    // a pseudo-terminal's slave; the test types on its master
};

struct Launch {
  std::string program;
  std::vector<std::string> arguments;
  std::string folder;  // the current folder
  Input input = Input::kClosedPipe;
  bool closedOutput = false;  // standard output a pipe whose reader has gone
  rlim_t fileSizeLimit = RLIM_INFINITY;
  bool useRunner = true;  // false: a program of this machine's, started without LINKPATCH_RUNNER
  // With kTerminal: typed on the terminal before the program starts, as keys pressed while it
  // runs, which it has not read.
  std::string typedAhead = {};
};

struct Ended {
  bool inTime = false;  // ended within kEndBound; else it was killed
  int exitStatus = -1;  // -1 when it did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  std::string output;   // standard output (empty with closedOutput)
  std::string errors;   // standard error
};

// The whole file behind `fd`, read by position: the started program writes through a duplicate of
// `fd`, which shares its offset, so moving that offset (lseek, read) while the program runs would
// make its next write land where the reader left it, over what it wrote before.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// A file without a name for a started program's output; close-on-exec, so that only the program
// it is given to as its standard output or error holds it.
int TempFile() {
  char path[] = "/tmp/linkpatch-cli-XXXXXX";
  int fd = mkostemp(path, O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("mkostemp failed");
  unlink(path);
  return fd;
}

// A started patcher (with LINKPATCH_RUNNER in front when set). Standard output and error go to
// files, so nothing it writes can block it.
class Started {
 public:
  explicit Started(const Launch& launch) {
    std::vector<std::string> words;
    if (launch.useRunner) words = RunnerWords();
    words.push_back(launch.program);
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // Our own writes to a pipe it left must fail, not end the tests.
    signal(SIGPIPE, SIG_IGN);
    out_ = TempFile();
    err_ = TempFile();
    int in[2] = {-1, -1}, closedOut[2] = {-1, -1};
    int terminal = -1;
    if (launch.input == Input::kTerminal) {
      terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0)
        throw std::runtime_error("no pseudo-terminal");
      terminal = open(ptsname(terminal_), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (terminal < 0) throw std::runtime_error("cannot open the pseudo-terminal's slave");
      Type(launch.typedAhead);
    } else if (launch.input != Input::kNullDevice && pipe2(in, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    if (launch.closedOutput && pipe2(closedOut, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      int input = launch.input == Input::kTerminal     ? terminal
                  : launch.input == Input::kNullDevice ? open("/dev/null", O_RDONLY)
                                                       : in[0];
      dup2(input, 0);
      dup2(launch.closedOutput ? closedOut[1] : out_, 1);
      dup2(err_, 2);
      if (launch.fileSizeLimit != RLIM_INFINITY) {
        struct rlimit limit = {launch.fileSizeLimit, launch.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
      }
      // As a shell starts a program: the signals at their defaults, whatever the tests ignore.
      signal(SIGPIPE, SIG_DFL);
      signal(SIGXFSZ, SIG_DFL);
      if (chdir(launch.folder.c_str()) != 0) _exit(126);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (terminal >= 0) close(terminal);
    if (in[0] >= 0) close(in[0]);
    input_ = in[1];
    if (launch.input == Input::kClosedPipe) CloseInput();
    // Its standard output's only reader is gone before it writes a byte.
    if (launch.closedOutput) {
      close(closedOut[0]);
      close(closedOut[1]);
    }
  }
  ~Started() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    CloseInput();
    if (terminal_ >= 0) close(terminal_);
    close(out_);
    close(err_);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  // Whether it is still running, not having ended by itself.
  bool Running() {
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }
  // What it has written to standard output so far.
  std::string Output() { return ReadAll(out_); }
  // The terminal's local modes now (ICANON, ECHO, ...), as the program has set them.
  tcflag_t TerminalModes() const {
    struct termios modes = {};
    if (tcgetattr(terminal_, &modes) != 0) throw std::runtime_error("tcgetattr failed");
    return modes.c_lflag;
  }
  void Signal(int number) {
    if (pid_ > 0) kill(pid_, number);
  }
  // Types `text` on the terminal.
  void Type(const std::string& text) {
    ssize_t ignored = write(terminal_, text.data(), text.size());
    (void)ignored;
  }
  // Waits for it to end, for at most kEndBound, then kills it; the input stays as it is.
  Ended Wait() {
    Ended ended;
    auto deadline = std::chrono::steady_clock::now() + kEndBound;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ended.inTime = pid_ <= 0;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
    ended.exitStatus = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    ended.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
    ended.output = ReadAll(out_);
    ended.errors = ReadAll(err_);
    return ended;
  }

 private:
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  int pid_ = -1;
  int status_ = 0;
  int input_ = -1;
  int terminal_ = -1;
  int out_ = -1;
  int err_ = -1;
};

Ended RunToEnd(const Launch& launch) {
  Started started(launch);
  return started.Wait();
}

bool Windows() {
  return PatcherIsWindowsProgram();
}

// A path as the patcher under test names it (Z:\tmp\... under wine).
std::string Named(const std::string& path) {
  return ProgramPath(path, Windows());
}

std::string Text(const std::string& text) {
  return ConsoleText(text);
}

// What standard error says after the folder hint's first line.
std::string Advice() {
  return "Start the patch in the game's data folder (the one with LINKDATA.idx), drop that\n"
         "folder onto the patch, or name it: patch.exe DATA_FOLDER\n";
}

// The terminal tests read a program's output over and over while it writes, waiting for a prompt:
// what it writes meanwhile must land after what it wrote before, never over it.
TEST(StartedProgramTest, ReadingTheOutputWhileTheProgramWritesLosesNothing) {
  const int kLines = 3000;
  Launch launch{"/bin/sh",
                {"-c", "i=0; while [ $i -lt " + std::to_string(kLines) +
                           " ]; do echo line $i; i=$((i+1)); done"},
                "/"};
  launch.useRunner = false;
  Started started(launch);
  auto deadline = std::chrono::steady_clock::now() + kEndBound;
  while (started.Running() && std::chrono::steady_clock::now() < deadline) started.Output();
  Ended ended = started.Wait();
  ASSERT_TRUE(ended.inTime) << "waited " << kEndBound.count() << " s for sh to write its lines";
  std::string expected;
  for (int i = 0; i < kLines; ++i) expected += "line " + std::to_string(i) + "\n";
  const std::string& got = ended.output;
  size_t at =
      std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
  EXPECT_TRUE(got == expected) << got.size() << " bytes, not " << expected.size() << "; from byte "
                               << at << " \"" << got.substr(at, 40) << "\", not \""
                               << expected.substr(at, 40) << "\"";
}

class PatcherCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::canonical(MakeTempFolder("cli")).string();
    for (const char* name : {"data", "patch", "elsewhere"})
      std::filesystem::create_directory(root_ + "/" + name);
  }
  void TearDown() override { RemoveFolder(root_); }

  std::string Folder(const std::string& name) const { return root_ + "/" + name; }

  // A layout-1 folder in `name`, and the patch that replaces entry 7 of LINKDATA1 in it. A
  // `firstEntry` of that many bytes puts entry 7 further into its archive.
  void WriteData(const std::string& name, uint32_t firstEntry = 0) {
    data_ = DataFolder::Generate(1);
    if (firstEntry > 0) data_.archives[1][0].stored = PatternBytes(3, firstEntry);
    data_.Write(Folder(name));
    patched_ = data_;
    patched_.archives[1][7].stored =
        PatternBytes(7, static_cast<uint32_t>(data_.archives[1][7].stored.size()));
  }
  // The patch executable "patch.exe" in folder `name`; its path. A `hashed` one holds the
  // entry's bytes before and after in its check section, as `make --against` makes it.
  std::string WritePatch(const std::string& name, bool hashed = false) {
    Bytes stub = ReadFileBytes(PatcherStubPath());
    std::string path = Folder(name) + "/patch.exe";
    const Bytes& before = data_.archives[1][7].stored;
    const Bytes& after = patched_.archives[1][7].stored;
    std::vector<PayloadRecord> records = {{1, 7, 0, after}};
    std::vector<RecordStates> states = {
        {HashBytes(before.data(), before.size()), HashBytes(after.data(), after.size())}};
    WritePatchExecutable(PatcherStubPath(), path,
                         hashed ? BuildCheckedPatchBlock(stub.size(), 1, records, &states)
                                : BuildPatchBlock(stub.size(), 1, records));
    return path;
  }

  // The five files of folder `name` hold `expected`.
  void ExpectFolder(const std::string& name, const DataFolder& expected) {
    for (uint32_t a = 0; a < kArchiveCount; ++a)
      EXPECT_EQ(ReadFileBytes(Folder(name) + "/" + kFiles[a]), expected.ArchiveBytes(a))
          << name << "/" << kFiles[a];
    EXPECT_EQ(ReadFileBytes(Folder(name) + "/LINKDATA.idx"), expected.IndexBytes()) << name;
  }

  static std::string Applied() {
    return Text("Processing patch LINKDATA1-7: Done\nSuccess!\nPress Any Key...");
  }

  std::string root_;
  DataFolder data_, patched_;
};

void ExpectEnded(const Ended& ended, const std::string& output, const std::string& errors,
                 int status) {
  ASSERT_TRUE(ended.inTime) << "waited " << kEndBound.count()
                            << " s for the patcher to end; killed it";
  EXPECT_EQ(ended.signal, 0);
  EXPECT_EQ(ended.output, output);
  EXPECT_EQ(ended.errors, errors);
  EXPECT_EQ(ended.exitStatus, status);
}

// A folder named on the command line, as a file manager names the folder dropped onto the patch:
// from any current folder, absolute or relative to it.
TEST_F(PatcherCliTest, NamedFolderIsTheDataFolder) {
  struct Case {
    const char* name;
    std::string current;
    std::string argument;
  } cases[] = {
      {"absolute, started elsewhere", "elsewhere", Named(Folder("data"))},
      {"absolute, started beside the patch", "patch", Named(Folder("data"))},
      {"relative to the current folder", "", "data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteData("data");
    std::string patch = WritePatch("patch");
    Ended ended = RunToEnd({patch, {c.argument}, Folder(c.current)});
    ExpectEnded(ended, Applied(), "", 0);
    ExpectFolder("data", patched_);
  }
}

// Started from another folder, the patch kept in the data folder applies there; the current
// folder comes first when it holds the files too.
TEST_F(PatcherCliTest, OwnFolderWhenTheCurrentOneHoldsNoIndex) {
  WriteData("data");
  std::string patch = WritePatch("data");
  ExpectEnded(RunToEnd({patch, {}, Folder("elsewhere")}), Applied(), "", 0);
  ExpectFolder("data", patched_);

  WriteData("data");
  DataFolder untouched = data_;
  data_.Write(Folder("elsewhere"));
  ExpectEnded(RunToEnd({patch, {}, Folder("elsewhere")}), Applied(), "", 0);
  ExpectFolder("elsewhere", patched_);
  ExpectFolder("data", untouched);
}

// No folder looked in holds the files: standard output keeps its line, standard error says where
// the patcher looked and what to do.
TEST_F(PatcherCliTest, NowhereFoundSaysWhereItLooked) {
  WriteData("patch");
  std::filesystem::remove(Folder("patch") + "/LINKDATA.idx");
  std::string patch = WritePatch("patch");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string current;
    std::string output, errors;
    int status;
  } cases[] = {
      {"current and own folder",
       {},
       "elsewhere",
       "Can't open LINKDATA0.BIN\nPress Any Key...",
       "patch.exe: no LINKDATA.idx in " + Named(Folder("elsewhere")) + " nor in " +
           Named(Folder("patch")) + "\n",
       1},
      {"the own folder is the current one",
       {},
       "patch",
       "Can't open LINKDATA0.BIN\nPress Any Key...",
       "patch.exe: no LINKDATA.idx in " + Named(Folder("patch")) + "\n",
       1},
      {"a named folder",
       {"elsewhere"},
       "",
       "Can't open LINKDATA0.BIN\nPress Any Key...",
       "patch.exe: no LINKDATA.idx in elsewhere\n",
       1},
      {"a named file",
       {Named(patch)},
       "elsewhere",
       "Press Any Key...",
       "patch.exe: \"" + Named(patch) + "\" is not a folder\n",
       2},
      {"a name of nothing",
       {"missing"},
       "",
       "Press Any Key...",
       "patch.exe: \"missing\" is not a folder\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectEnded(RunToEnd({patch, c.arguments, Folder(c.current)}), Text(c.output),
                Text(c.errors + Advice()), c.status);
  }
  // The archives there without their index were not written.
  for (uint32_t a = 0; a < kArchiveCount; ++a)
    EXPECT_EQ(ReadFileBytes(Folder("patch") + "/" + kFiles[a]), data_.ArchiveBytes(a));
}

TEST_F(PatcherCliTest, OptionsPrintAndEndOrAreRefused) {
  WriteData("data");
  std::string patch = WritePatch("data");
  const std::string usage =
      "usage: patch.exe [--check] [--uninstall] [--over] [--json] [DATA_FOLDER]\n       patch.exe "
      "--help | "
      "--version\n";
  const std::string help = WideToUtf8(PatcherHelp(L"patch.exe"));
  ASSERT_EQ(help.rfind(usage, 0), 0u);
  struct Case {
    std::vector<std::string> arguments;
    std::string output, errors;
    int status;
  } cases[] = {
      {{"--help"}, help, "", 0},
      {{"-h", "elsewhere"}, help, "", 0},
      {{"--version"}, "linkpatch " LINKPATCH_VERSION "\n", "", 0},
      {{"-V"}, "linkpatch " LINKPATCH_VERSION "\n", "", 0},
      {{"--check", "--help"}, help, "", 0},
      {{"--json", "--version"}, "linkpatch " LINKPATCH_VERSION "\n", "", 0},
      {{"--frob"}, "", "patch.exe: unknown option \"--frob\"\n" + usage, 2},
      {{"--help", "--frob"}, "", "patch.exe: unknown option \"--frob\"\n" + usage, 2},
      {{"data", "elsewhere"},
       "",
       "patch.exe: more than one data folder: \"data\" and \"elsewhere\"\n" + usage,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    // Started where the patch applies: an option must not apply it.
    ExpectEnded(RunToEnd({patch, c.arguments, Folder("data")}), Text(c.output), Text(c.errors),
                c.status);
    ExpectFolder("data", data_);
  }
}

// Standard input that is no terminal gets "Press Any Key..." and no wait: a program driving the
// patcher through a pipe it keeps open has its status at once.
TEST_F(PatcherCliTest, NoKeyWaitWithoutATerminal) {
  for (Input input : {Input::kOpenPipe, Input::kNullDevice}) {
    SCOPED_TRACE(input == Input::kOpenPipe ? "a pipe kept open" : "the null device");
    WriteData("data");
    std::string patch = WritePatch("data");
    Launch launch{patch, {}, Folder("data")};
    launch.input = input;
    ExpectEnded(RunToEnd(launch), Applied(), "", 0);
    ExpectFolder("data", patched_);
  }
}

// Types `keys` until the output grows past `shown` or the program ends: a console under wine
// drops what is typed before its program is reading (it sets the terminal's mode as the read
// begins), so the keys are typed again, a second apart, until the program has taken them.
void TypeUntilTaken(Started& started, const std::string& keys, const std::string& shown) {
  auto deadline = std::chrono::steady_clock::now() + kEndBound;
  while (started.Output() == shown && started.Running() &&
         std::chrono::steady_clock::now() < deadline) {
    started.Type(keys);
    for (int i = 0; i < 50 && started.Output() == shown && started.Running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Waits until the output ends with `tail`; the output then.
std::string WaitForOutputEnding(Started& started, const std::string& tail) {
  auto ends = [&](const std::string& output) {
    return output.size() >= tail.size() &&
           output.compare(output.size() - tail.size(), tail.size(), tail) == 0;
  };
  auto deadline = std::chrono::steady_clock::now() + kEndBound;
  std::string output = started.Output();
  while (!ends(output) && started.Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    output = started.Output();
  }
  return started.Output();
}

// At "Press Any Key..." the patcher waits, whatever was typed before the prompt: still there a
// while after it (a patcher that does not wait has ended by then on any machine; one that waits is
// never failed by this). Then one key alone, no Enter, ends it: typed again, a second apart, for
// a console under wine that drops what comes before its read.
void ExpectOneKeyEnds(Started& started, const std::string& shown) {
  std::string output = WaitForOutputEnding(started, "Press Any Key...");
  ASSERT_EQ(output, shown) << "waited " << kEndBound.count() << " s for the prompt";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(started.Running()) << "the patcher ended without waiting for a new key";
  auto deadline = std::chrono::steady_clock::now() + kEndBound;
  while (started.Running() && std::chrono::steady_clock::now() < deadline) {
    started.Type("x");
    for (int i = 0; i < 50 && started.Running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// On a terminal the patcher waits for one key after "Press Any Key..." and ends once it is
// pressed, without Enter; keys pressed while the run went on (here, before it started) do not
// end the wait. Under wine the console reads the terminal only when the patcher asks it for a key,
// so what was typed ahead is still in the terminal when the patcher drops the console's pending
// input, and wine cannot drop it: there only the wait itself is checked (a Windows console holds
// typed keys in its own buffer, which the patcher empties).
TEST_F(PatcherCliTest, OneKeyEndsTheWaitOnATerminal) {
  for (const char* ahead : {"", "\r", "yes\r"}) {
    if (*ahead && !RunnerWords().empty()) continue;
    SCOPED_TRACE(std::string("typed ahead: \"") + ahead + "\"");
    WriteData("data");
    std::string patch = WritePatch("data");
    Launch launch{patch, {}, Folder("data")};
    launch.input = Input::kTerminal;
    launch.typedAhead = ahead;
    Started started(launch);
    ExpectOneKeyEnds(started, Applied());
    ExpectEnded(started.Wait(), Applied(), "", 0);
    ExpectFolder("data", patched_);
  }
}

// The key is read with the terminal in non-canonical mode without echo, and the terminal gets its
// own mode back after the key, and when a signal ends the patcher during the wait.
TEST_F(PatcherCliTest, TheTerminalGetsItsModeBackAfterTheKeyAndOnASignal) {
  if (Windows()) GTEST_SKIP() << "the terminal's modes are set by wine's console there";
  const tcflag_t kCooked = ICANON | ECHO;
  for (int signal : {0, SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal ? strsignal(signal) : "a key");
    WriteData("data");
    std::string patch = WritePatch("data");
    Launch launch{patch, {}, Folder("data")};
    launch.input = Input::kTerminal;
    Started started(launch);
    ASSERT_EQ((started.TerminalModes() & kCooked), kCooked) << "a new terminal is cooked";
    ASSERT_EQ(WaitForOutputEnding(started, "Press Any Key..."), Applied());
    // The mode is set as the read begins, a moment after the prompt is flushed.
    auto deadline = std::chrono::steady_clock::now() + kEndBound;
    while ((started.TerminalModes() & kCooked) != 0 && started.Running() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(started.TerminalModes() & kCooked, 0u) << "waiting for the key in raw mode";
    if (signal)
      started.Signal(signal);
    else
      started.Type("k");
    Ended ended = started.Wait();
    ASSERT_TRUE(ended.inTime);
    EXPECT_EQ(ended.signal, signal);
    EXPECT_EQ(ended.exitStatus, signal ? -1 : 0);
    EXPECT_EQ(started.TerminalModes() & kCooked, kCooked) << "the terminal is cooked again";
    ExpectFolder("data", patched_);
  }
}

// Run again on a terminal where it is wholly applied, a hashed patch offers to remove itself: the
// U key alone takes it back through its receipt, and the five files are as before the install.
// The Enter a player types after the U is dropped: the result stays until another key.
TEST_F(PatcherCliTest, AnInstalledPatchOffersToRemoveItselfOnATerminal) {
  for (const char* answer : {"u", "U\r"}) {
    SCOPED_TRACE(std::string("answer: \"") + answer + "\"");
    WriteData("data");
    std::string patch = WritePatch("data", true);
    ExpectEnded(RunToEnd({patch, {}, Folder("data")}), Applied(), "", 0);
    const DataFolder before = data_;
    Launch launch{patch, {}, Folder("data")};
    launch.input = Input::kTerminal;
    Started started(launch);
    const std::string offer = Text(
        "Processing patch LINKDATA1-7: Already applied\nSuccess!\n"
        "This patch is installed here. Press U to remove it, any other key to leave it: ");
    ASSERT_EQ(WaitForOutputEnding(started, offer), offer)
        << "waited " << kEndBound.count() << " s for the offer";
    TypeUntilTaken(started, answer, offer);
    const std::string removed =
        offer + Text(
                    "\nRemoved patch.exe: its bytes are back as they were before it.\n"
                    "Press Any Key...");
    ExpectOneKeyEnds(started, removed);
    ExpectEnded(started.Wait(), removed, "", 0);
    ExpectFolder("data", before);
  }
}

// Any other key leaves an installed patch as it is, and ends the run: the answer was the wait.
TEST_F(PatcherCliTest, AnotherKeyLeavesTheInstalledPatch) {
  WriteData("data");
  std::string patch = WritePatch("data", true);
  ExpectEnded(RunToEnd({patch, {}, Folder("data")}), Applied(), "", 0);
  Launch launch{patch, {}, Folder("data")};
  launch.input = Input::kTerminal;
  Started started(launch);
  const std::string offer = Text(
      "Processing patch LINKDATA1-7: Already applied\nSuccess!\n"
      "This patch is installed here. Press U to remove it, any other key to leave it: ");
  ASSERT_EQ(WaitForOutputEnding(started, offer), offer);
  TypeUntilTaken(started, "n", offer);
  ExpectEnded(started.Wait(), offer + Text("\n"), "", 0);
  ExpectFolder("data", patched_);
}

// A hashed patch blocked by an installed one on a terminal, where the bytes under it are those the
// patch was made for: the player is asked, and the O key alone installs it on top; the Enter
// after it does not close the window.
TEST_F(PatcherCliTest, ABlockedPatchAsksToGoOnTopOfTheInstalledOneOnATerminal) {
  WriteData("data");
  std::string patch = WritePatch("data", true);
  Bytes stub = ReadFileBytes(PatcherStubPath());
  std::string other = Folder("elsewhere") + "/other.exe";
  uint32_t size = static_cast<uint32_t>(data_.archives[1][7].stored.size());
  WritePatchExecutable(PatcherStubPath(), other,
                       BuildPatchBlock(stub.size(), 1, {{1, 7, 0, PatternBytes(99, size)}}));
  ExpectEnded(RunToEnd({other, {Folder("data")}, root_}), Applied(), "", 0);
  Launch launch{patch, {}, Folder("data")};
  launch.input = Input::kTerminal;
  Started started(launch);
  const std::string question =
      Text("Press O to install it on top of them, any other key to leave the files as they are: ");
  std::string before = WaitForOutputEnding(started, question);
  ASSERT_TRUE(before.size() >= question.size() &&
              before.compare(before.size() - question.size(), question.size(), question) == 0)
      << "waited " << kEndBound.count() << " s for the question; got\n"
      << before;
  EXPECT_NE(before.find(Text("holds the change of other.exe, installed ")), std::string::npos)
      << before;
  TypeUntilTaken(started, "o\r", before);
  ExpectOneKeyEnds(started, before + Text("\n") + Applied());
  ExpectEnded(started.Wait(), before + Text("\n") + Applied(), "", 0);
  ExpectFolder("data", patched_);
}

// Standard output whose reader has gone: the run goes on to the end, the patch is applied, the
// lost output is reported on standard error, not by a death from SIGPIPE (on Windows the write
// only fails), and the status is the run's own.
TEST_F(PatcherCliTest, ClosedStandardOutputIsReported) {
  WriteData("data");
  std::string patch = WritePatch("data");
  Launch launch{patch, {}, Folder("data")};
  launch.closedOutput = true;
  ExpectEnded(RunToEnd(launch), "",
              Text("patch.exe: can't write standard output; what it printed was lost\n"), 0);
  ExpectFolder("data", patched_);
}

// A write past the file-size limit fails and stops the run like any failed write, naming the
// archive, instead of ending the process by SIGXFSZ.
TEST_F(PatcherCliTest, FileSizeLimitFailsTheWrite) {
  if (Windows()) GTEST_SKIP() << "RLIMIT_FSIZE and SIGXFSZ are POSIX";
  WriteData("data", 16384);
  std::string patch = WritePatch("data");
  Launch launch{patch, {}, Folder("data")};
  // The limit at the entry's first byte: the payload's write is the first that reaches it.
  launch.fileSizeLimit = data_.OffsetOf(1, 7);
  ASSERT_GT(launch.fileSizeLimit, 4096u) << "the output must fit under the limit";
  // The rollback writes the same bytes back there, and fails the same way: its journal stays for
  // the next run, which puts the files back first.
  std::string tooLarge = "Write failed on LINKDATA1.BIN: " + std::string(strerror(EFBIG));
  ExpectEnded(RunToEnd(launch),
              "Processing patch LINKDATA1-7: \t" + tooLarge +
                  "\nNot every file could be put back (" + tooLarge +
                  "): run the patch again, and it will finish putting them back first.\n"
                  "Press Any Key...",
              "", 2);
  ExpectFolder("data", data_);
}

// --check prints exactly what the run then prints and gives its status, and writes nothing: on a
// fresh folder, where the patch is already applied, and on a folder the patch does not fit.
TEST_F(PatcherCliTest, CheckPrintsTheRunAndWritesNothing) {
  const std::string done = "Processing patch LINKDATA1-7: Done\nSuccess!\nPress Any Key...";
  // Applied before, it has its receipt: the run, and the check, say how to remove it.
  const std::string again =
      "Processing patch LINKDATA1-7: Already applied\nSuccess!\n"
      "This patch is installed here: run it with --uninstall to remove it.\nPress Any Key...";
  struct Case {
    const char* name;
    bool hashed;
    bool appliedFirst;  // the patch is applied before the check
    int layout;         // of the data folder
    std::string output;
    int status;
  } cases[] = {
      {"unhashed, fresh", false, false, 1, done, 0},
      {"hashed, fresh", true, false, 1, done, 0},
      {"hashed, already applied", true, true, 1, again, 0},
      {"another layout", true, false, 2, "Invalid LINKDATA1.BIN\nPress Any Key...", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteData("data");
    if (c.layout != 1) {
      data_ = DataFolder::Generate(static_cast<LayoutType>(c.layout));
      data_.Write(Folder("data"));
    }
    std::string patch = WritePatch("patch", c.hashed);
    if (c.appliedFirst) {
      ExpectEnded(RunToEnd({patch, {"data"}, root_}), Text(done), "", 0);
      data_ = patched_;
    }
    ExpectEnded(RunToEnd({patch, {"--check", "data"}, root_}), Text(c.output), "", c.status);
    ExpectFolder("data", data_);
    // The run itself says the same.
    ExpectEnded(RunToEnd({patch, {"data"}, root_}), Text(c.output), "", c.status);
  }
}

using Json = nlohmann::ordered_json;

// Standard output holds one JSON document and nothing else (no "Press Any Key...").
Json Document(const Ended& ended) {
  EXPECT_TRUE(ended.inTime) << "waited " << kEndBound.count() << " s for the patcher to end";
  EXPECT_EQ(ended.errors, "");
  Json document = Json::parse(ended.output, nullptr, false);
  EXPECT_FALSE(document.is_discarded()) << ended.output;
  EXPECT_EQ(SchemaErrors(ended.output, "run"), "") << ended.output;
  return document;
}

Json Record(size_t index, uint32_t archive, int32_t entry, const char* state, Json line,
            Json blockingReceipt = nullptr, bool overWouldServe = false) {
  return Json{{"record", index},
              {"archive", archive},
              {"entry", entry},
              {"kind", "entry"},
              {"state", state},
              {"line", line},
              {"blocking_receipt", blockingReceipt},
              {"over_would_serve", overWouldServe}};
}

// The identity of the patch at `path`, as receipts keep it.
std::string IdentityOfFile(const std::string& path) {
  CFile file;
  EXPECT_TRUE(file.Open(Utf8ToWide(path).c_str(), CFile::kModeRead | CFile::kShareDenyNone));
  ContentHash identity{};
  EXPECT_TRUE(ReadPatchIdentity(file, &identity));
  return HashHex(identity);
}

// --json, alone and with --check: the document of a run that applies, one refused for another
// layout's folder, and one of a patch without hashes that skips a record.
TEST_F(PatcherCliTest, JsonDocumentTellsTheRun) {
  const std::string done = "Processing patch LINKDATA1-7: Done";
  for (bool check : {false, true}) {
    SCOPED_TRACE(check ? "--check --json" : "--json");
    std::vector<std::string> options = {"--json"};
    if (check) options.insert(options.begin(), "--check");
    auto arguments = [&](const std::string& folder) {
      std::vector<std::string> words = options;
      words.push_back(folder);
      return words;
    };

    // A folder without the receipts of the case before.
    auto freshData = [&] {
      std::filesystem::remove_all(Folder("data"));
      std::filesystem::create_directory(Folder("data"));
      WriteData("data");
    };
    freshData();
    std::string patch = WritePatch("patch", true);
    const std::string identity = IdentityOfFile(patch);
    Ended ended = RunToEnd({patch, arguments("data"), root_});
    EXPECT_EQ(ended.exitStatus, 0);
    // The run says what it did: the record written, kept as receipt 1; the plan, what it found.
    EXPECT_EQ(Document(ended),
              (Json{{"schema", 1},
                    {"status", 0},
                    {"outcome", "success"},
                    {"checked_only", check},
                    {"data_folder", "data"},
                    {"identity", identity},
                    {"receipt", check ? Json() : Json(1)},
                    {"records", {Record(0, 1, 7, check ? "to_write" : "written", done)}},
                    {"refusal", nullptr},
                    {"failure", nullptr},
                    {"lines", {done, "Success!"}}}));
    ExpectFolder("data", check ? data_ : patched_);

    // Another layout's folder: refused, its line the refusal, no record reached.
    DataFolder other = DataFolder::Generate(2);
    other.Write(Folder("elsewhere"));
    ended = RunToEnd({patch, arguments("elsewhere"), root_});
    EXPECT_EQ(ended.exitStatus, 1);
    EXPECT_EQ(Document(ended), (Json{{"schema", 1},
                                     {"status", 1},
                                     {"outcome", "refused"},
                                     {"checked_only", check},
                                     {"data_folder", "elsewhere"},
                                     {"identity", identity},
                                     {"receipt", nullptr},
                                     {"records", Json::array()},
                                     {"refusal", "Invalid LINKDATA1.BIN"},
                                     {"failure", nullptr},
                                     {"lines", {"Invalid LINKDATA1.BIN"}}}));
    ExpectFolder("elsewhere", other);

    // Without hashes a record that does not fit is skipped and the others written: status 3.
    freshData();
    Bytes stub = ReadFileBytes(PatcherStubPath());
    std::string unhashed = Folder("patch") + "/unhashed.exe";
    WritePatchExecutable(PatcherStubPath(), unhashed,
                         BuildPatchBlock(stub.size(), 1,
                                         {{2, 443, 0, PatternBytes(4, 4)},
                                          {1, 7, 0, patched_.archives[1][7].stored}}));
    const std::string skipped = "Processing patch LINKDATA2-443: Unmatch data length";
    ended = RunToEnd({unhashed, arguments("data"), root_});
    EXPECT_EQ(ended.exitStatus, 3);
    Json document = Document(ended);
    EXPECT_EQ(document["status"], 3);
    EXPECT_EQ(document["outcome"], "skipped");
    EXPECT_EQ(document["records"], (Json{Record(0, 2, 443, "refused", skipped),
                                         Record(1, 1, 7, check ? "to_write" : "written", done)}));
    EXPECT_EQ(document["receipt"], check ? Json() : Json(1));
    EXPECT_EQ(document["refusal"], nullptr);
    EXPECT_EQ(document["lines"], (Json{skipped, done, "Success!"}));
    ExpectFolder("data", check ? data_ : patched_);
  }
}

// A hashed patch blocked by an installed one: its record's line is its "Processing patch" line,
// the record names the receipt whose change it found and that --over would serve; with --over it
// is written on top, kept as the next receipt.
TEST_F(PatcherCliTest, JsonNamesTheBlockingReceipt) {
  WriteData("data");
  std::string patch = WritePatch("patch", true);
  Bytes stub = ReadFileBytes(PatcherStubPath());
  std::string other = Folder("elsewhere") + "/other.exe";
  uint32_t size = static_cast<uint32_t>(data_.archives[1][7].stored.size());
  WritePatchExecutable(PatcherStubPath(), other,
                       BuildPatchBlock(stub.size(), 1, {{1, 7, 0, PatternBytes(99, size)}}));
  ExpectEnded(RunToEnd({other, {"data"}, root_}), Applied(), "", 0);
  const std::string changed = "Processing patch LINKDATA1-7: Changed since the patch was made";
  for (bool check : {true, false}) {
    SCOPED_TRACE(check ? "--check --json" : "--json");
    std::vector<std::string> words = {"--json", "data"};
    if (check) words.insert(words.begin(), "--check");
    Ended ended = RunToEnd({patch, words, root_});
    EXPECT_EQ(ended.exitStatus, 1);
    Json document = Document(ended);
    EXPECT_EQ(document["records"], (Json{Record(0, 1, 7, "changed", changed, 1, true)}));
    EXPECT_EQ(document["receipt"], nullptr);
    ASSERT_EQ(document["lines"].size(), 3u) << document.dump(2);
    EXPECT_EQ(document["lines"][0], changed);
    EXPECT_EQ(document["lines"][1].get<std::string>().rfind("\tLINKDATA1 entry 7 holds the change "
                                                            "of other.exe, installed ",
                                                            0),
              0u)
        << document["lines"][1];
  }
  Ended ended = RunToEnd({patch, {"--over", "--json", "data"}, root_});
  EXPECT_EQ(ended.exitStatus, 0);
  Json document = Document(ended);
  EXPECT_EQ(
      document["records"],
      (Json{Record(0, 1, 7, "written", "Processing patch LINKDATA1-7: Done", nullptr, true)}));
  EXPECT_EQ(document["receipt"], 2);
  ExpectFolder("data", patched_);
}

// Without a folder named, the document names the current folder in full.
TEST_F(PatcherCliTest, JsonNamesTheCurrentFolder) {
  WriteData("data");
  std::string patch = WritePatch("data");
  Ended ended = RunToEnd({patch, {"--check", "--json"}, Folder("data")});
  EXPECT_EQ(ended.exitStatus, 0);
  EXPECT_EQ(Document(ended)["data_folder"], Named(Folder("data")));
  ExpectFolder("data", data_);
}

}  // namespace
