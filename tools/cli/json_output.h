// The tool's --json documents: one JSON document on standard output, its fields in the order they
// are set, numbers as numbers, entries named by archive and entry in the folder's own numbering.
// Each begins with its "schema" version (NewJsonDocument, app/run/run_report_json.h).
// docs/mod-managers.md lists each command's fields; docs/schema/ holds each document's JSON Schema.
#ifndef LINKPATCH_TOOLS_CLI_JSON_OUTPUT_H_
#define LINKPATCH_TOOLS_CLI_JSON_OUTPUT_H_

#include <nlohmann/json.hpp>

#include "app/run/run_report_json.h"

using Json = nlohmann::ordered_json;

// Prints `document` on standard output, indented, with a line break after it. Bytes of a name
// that are not UTF-8 (a POSIX file name may hold any) are printed as U+FFFD.
void PrintJson(const Json& document);

#endif  // LINKPATCH_TOOLS_CLI_JSON_OUTPUT_H_
