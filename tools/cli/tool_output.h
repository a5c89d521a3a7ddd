// How the tool talks: narrow UTF-8 text, results on standard output, errors on standard error as
// "linkpatch-tool: FILE: REASON". Numbers in decimal, offsets also in hex.
#ifndef LINKPATCH_TOOLS_CLI_TOOL_OUTPUT_H_
#define LINKPATCH_TOOLS_CLI_TOOL_OUTPUT_H_

#include <cstdint>
#include <string>

#include "platform/file.h"

// Exit statuses, as diff and cmp have them: 0 yes or done; 1 no, the answer to the command's
// question (conflicts found, a patch not applied, a run that would refuse); 2 trouble, the
// command could not do its work (usage, a file missing, unreadable or refused, an I/O error).
constexpr int kExitOk = 0;
constexpr int kExitNo = 1;
constexpr int kExitTrouble = 2;
constexpr int kExitRefused = kExitNo;  // a refusal that is the command's answer
constexpr int kExitUsage = kExitTrouble;

// Prints the refusal of `file` for `reason`: a "no" that answers the command; returns kExitNo.
int Refuse(const std::string& file, const std::string& reason);
// Prints why `file` stopped the command; returns kExitTrouble.
int Trouble(const std::string& file, const std::string& reason);
// Prints `error`, an I/O error or lack of memory that stopped a command; returns kExitTrouble.
int Fail(const std::string& error);
// Prints `problem` and where to find the command's help; returns kExitUsage.
int UsageError(const std::string& command, const std::string& problem);

// Why `error` (a failed open) failed, for "FILE: REASON": "not a regular file" for what is no
// regular file, else `prefix` and the OS's words ("cannot open: Permission denied").
std::string OpenFailure(const CFileException& error, const std::string& prefix);
// "1 record", "2 records".
std::string CountOf(uint64_t count, const std::string& noun);
// "1234 (0x4d2)".
std::string DecimalAndHex(uint64_t value);
// The patcher's wide console text as UTF-8.
std::string Narrow(const wchar_t* text);
// "LINKDATA<archive>", the name the patcher uses in its lines.
std::string ArchiveBaseName(uint32_t archive);
// "LINKDATA1 entry 10": how every message names an entry, in the folder's own numbering.
std::string EntryName(uint32_t archive, uint32_t n);

#endif  // LINKPATCH_TOOLS_CLI_TOOL_OUTPUT_H_
