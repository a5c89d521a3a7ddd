// The JSON Schemas of docs/schema/ held against the documents the built programs really print:
// each document is checked by Debian's python3-jsonschema (tests/json_schema_check.py), the
// validator a mod manager's author would reach for.
#ifndef LINKPATCH_TESTS_JSON_SCHEMA_CHECK_H_
#define LINKPATCH_TESTS_JSON_SCHEMA_CHECK_H_

#include <string>

// What is wrong with `document` (JSON text) against docs/schema/`name`.schema.json, one error a
// line; empty when it matches. A validator that cannot run is an error too, never a pass.
std::string SchemaErrors(const std::string& document, const std::string& name);

#endif  // LINKPATCH_TESTS_JSON_SCHEMA_CHECK_H_
