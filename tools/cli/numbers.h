// The numbers a command line or a manifest gives: entries, offsets, archives, layouts.
#ifndef LINKPATCH_TOOLS_CLI_NUMBERS_H_
#define LINKPATCH_TOOLS_CLI_NUMBERS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "app/patch/patch_data.h"

// A decimal (or 0x-prefixed hex) number that fits in 32 bits, nothing else.
std::optional<uint32_t> ParseNumber(const std::string& text);
// The --layout value: 1, 2 or 4 (the layouts with their own entry counts).
std::optional<LayoutType> ParseLayout(const std::string& text);
// An archive number 0..3.
std::optional<uint32_t> ParseArchive(const std::string& text);

#endif  // LINKPATCH_TOOLS_CLI_NUMBERS_H_
