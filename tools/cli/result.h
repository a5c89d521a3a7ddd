// What the tool's machinery hands back to the command that called it: go on, or stop with an exit
// status and the lines that say why. Only the command prints them (PrintResult), on standard
// error, and only once: nothing below a command prints a refusal of its own.
//
// The lines, each in the tool's one voice:
//   linkpatch-tool: FILE: REASON              what refused the command, and why
//   linkpatch-tool: ERROR                     an I/O error or lack of memory, in its own words
//   linkpatch-tool COMMAND: PROBLEM           the command line is wrong, followed by
//   (see linkpatch-tool COMMAND --help)       where its help is
//
// I/O errors on files already open are not results: they throw CFileException, caught once at the
// top (tool.h).
#ifndef LINKPATCH_TOOLS_CLI_RESULT_H_
#define LINKPATCH_TOOLS_CLI_RESULT_H_

#include <string>
#include <vector>

// Exit statuses, as diff and cmp have them: 0 yes or done; 1 no, the answer to the command's
// question (conflicts found, a patch not applied, a run that would refuse); 2 trouble, the
// command could not do its work (usage, a file missing, unreadable or refused, an I/O error).
constexpr int kExitOk = 0;
constexpr int kExitNo = 1;
constexpr int kExitTrouble = 2;
constexpr int kExitUsage = kExitTrouble;

class [[nodiscard]] Result {
 public:
  // Go on: nothing stopped the work.
  Result() = default;

  // Stop with `status`, nothing more to say (the help is printed, say).
  static Result Exit(int status);
  // `file` answers the command's question with "no", for `reason`: kExitNo.
  static Result No(const std::string& file, const std::string& reason);
  // `file` stopped the command, for `reason`: kExitTrouble.
  static Result Trouble(const std::string& file, const std::string& reason);
  // An I/O error or lack of memory stopped the command, said in its own words: kExitTrouble.
  static Result Failure(const std::string& error);
  // The command line of `command` is wrong: kExitUsage.
  static Result Usage(const std::string& command, const std::string& problem);

  // True when the work goes on.
  bool ok() const { return !stop_; }
  int status() const { return status_; }
  // The lines to print, without their line breaks.
  const std::vector<std::string>& lines() const { return lines_; }

  // The same stop with another exit status (a command whose refusal is its "no").
  Result WithStatus(int status) const;
  // These lines, then those of `more`, with the stop and status of `more` when it stops: a stop
  // with several causes (each refused record, then what it means for the command), built from one
  // that goes on.
  Result And(const Result& more) const;

 private:
  Result(int status, std::vector<std::string> lines);

  bool stop_ = false;
  int status_ = kExitOk;
  std::vector<std::string> lines_;
};

// Prints the lines of `result` on standard error; returns its status (kExitOk for one that goes
// on).
int PrintResult(const Result& result);

#endif  // LINKPATCH_TOOLS_CLI_RESULT_H_
