// How the tool talks: narrow UTF-8 text, results on standard output, errors on standard error as
// "linkpatch-tool: FILE: REASON". Numbers in decimal, offsets also in hex.
#ifndef LINKPATCH_TOOLS_TOOL_OUTPUT_H_
#define LINKPATCH_TOOLS_TOOL_OUTPUT_H_

#include <cstdint>
#include <string>

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// Prints the refusal of `file` for `reason`; returns kExitRefused.
int Refuse(const std::string& file, const std::string& reason);
// Prints `error`, an I/O error or lack of memory that stopped a command; returns kExitRefused.
int Fail(const std::string& error);
// Prints `problem` and where to find the command's help; returns kExitUsage.
int UsageError(const std::string& command, const std::string& problem);

// "1234 (0x4d2)".
std::string DecimalAndHex(uint64_t value);
// The patcher's wide console text as UTF-8.
std::string Narrow(const wchar_t* text);
// "LINKDATA<archive>", the name the patcher uses in its lines.
std::string ArchiveBaseName(uint32_t archive);
// "LINKDATA1 entry 10": how every message names an entry, in the folder's own numbering.
std::string EntryName(uint32_t archive, uint32_t n);

#endif  // LINKPATCH_TOOLS_TOOL_OUTPUT_H_
