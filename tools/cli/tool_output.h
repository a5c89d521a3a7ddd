// How the tool talks: narrow UTF-8 text, results on standard output, errors on standard error
// (result.h). Numbers in decimal, offsets also in hex.
#ifndef LINKPATCH_TOOLS_CLI_TOOL_OUTPUT_H_
#define LINKPATCH_TOOLS_CLI_TOOL_OUTPUT_H_

#include <cstdint>
#include <string>

#include "platform/file.h"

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
