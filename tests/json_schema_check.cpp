#include "tests/json_schema_check.h"

#include <stdio.h>

#include <filesystem>
#include <fstream>

#include "tests/platform_fixtures.h"

namespace {

namespace fs = std::filesystem;

// The source tree, as the build names it in full (a compiler cache makes __FILE__ relative to the
// build folder, which a test's own folder is not).
fs::path SourceRoot() {
  return fs::path(LINKPATCH_SOURCE_DIR);
}

std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string SchemaErrors(const std::string& document, const std::string& name) {
  fs::path schema = SourceRoot() / "docs" / "schema" / (name + ".schema.json");
  if (!fs::is_regular_file(schema)) return "no schema " + schema.string() + "\n";
  std::string folder = MakeTempFolder("json-schema");
  std::string instance = folder + "/document.json";
  std::ofstream(instance, std::ios::binary) << document;
  // Debian's interpreter, whose python3-jsonschema `dev` installs; not whichever python3 is first
  // on the PATH.
  std::string command = "/usr/bin/python3 " +
                        Quoted((SourceRoot() / "tests" / "json_schema_check.py").string()) + " " +
                        Quoted(schema.string()) + " " + Quoted(instance) + " 2>&1";
  std::string errors;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    RemoveFolder(folder);
    return "cannot start the validator\n";
  }
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) errors.append(buffer, got);
  int status = pclose(pipe);
  RemoveFolder(folder);
  if (status != 0 && errors.empty())
    errors = "the validator failed (status " + std::to_string(status) + ")\n";
  if (status == 0 && !errors.empty()) errors = "the validator said: " + errors;
  return errors;
}
