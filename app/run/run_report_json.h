// The JSON document of a patch run, printed by the patcher's --json and the authors' tool's
// `check --json`: the same fields, in this order, named so in every version. docs/mod-managers.md
// lists them and docs/schema/run.schema.json gives their JSON Schema.
//
//   {"schema": 1, "status": 0, "outcome": "success", "checked_only": false, "data_folder": "...",
//    "about": {"name": "Better Sky", "version": "1.2", "author": "", "description": ""},
//    "identity": "0123...", "receipt": 3,
//    "records": [{"record": 0, "archive": 1, "entry": 10, "kind": "entry", "state": "written",
//                 "line": "Processing patch LINKDATA1-10: Done", "blocking_receipt": null,
//                 "over_would_serve": false}],
//    "refusal": null, "failure": null, "lines": ["Processing patch LINKDATA1-10: Done", ...]}
//
// schema    the documents' schema version, kJsonSchemaVersion (every document has it first).
// status    the run's exit status (patch_run.h); outcome names it: "success" (0), "refused" (1),
//           "failed" (2), "skipped" (3).
// about     only for a patch that says what it is (once it was loaded): its name, version,
//           author and description, each "" when not given.
// identity  the patch's identity (patch_identity.h) in 32 hex digits, as `installed` gives it;
//           null when the patch could not be loaded. receipt: the number of the receipt the
//           install was kept as, or null when it kept none.
// records   every record with a payload that the plan reached, in table order: its index in the
//           record table, its archive, its entry as the line prints it (signed), its kind
//           ("entry", "motion", "content", "bytes" or "kind N"), its state ("written" for a
//           record the run wrote and kept; else what the plan found: "to_write",
//           "already_applied", "changed", "refused"), its "Processing patch" line, or null when
//           the run printed none for it; the receipt of the installed patch whose change it
//           found in its entry (or null), and whether --over would serve (the bytes under the
//           installed patches are those the record was made for).
// refusal   the line that refused the patch or the folder, or null; failure: the error that
//           stopped the run, or null.
// lines     every line of the run (with checked_only, every line the run would print).
#ifndef LINKPATCH_APP_RUN_REPORT_JSON_H_
#define LINKPATCH_APP_RUN_REPORT_JSON_H_

#include <nlohmann/json.hpp>
#include <string>

struct PatchAbout;
struct RunReport;

// The version of every JSON document's fields (the patcher's and the authors' tool's), given as
// their first field, "schema"; docs/schema/ holds a JSON Schema of each document at it. Raised
// when a field changes its meaning or goes; a new field keeps it.
constexpr int kJsonSchemaVersion = 1;

// A document with its first field, {"schema": kJsonSchemaVersion}.
nlohmann::ordered_json NewJsonDocument();

// The document of `report`, a run on `dataFolder` (UTF-8); `checkedOnly` for a run that only
// planned.
nlohmann::ordered_json RunReportJson(const RunReport& report, bool checkedOnly,
                                     const std::string& dataFolder);

// Sets `(*object)["about"]` to the four fields of `about`, unless it is empty: then the object
// is left without the field, as documents of patches that say nothing always were. The authors'
// tool's documents name patches with it too.
void AddPatchAbout(nlohmann::ordered_json* object, const PatchAbout& about);

// "success", "refused", "failed" or "skipped" for a run's status; "status N" for another.
std::string RunOutcomeName(int status);

#endif  // LINKPATCH_APP_RUN_REPORT_JSON_H_
