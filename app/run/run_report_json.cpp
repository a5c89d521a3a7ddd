/*
 * Turns a run's report into a JSON document whose keys keep the order they are added in.
 * RunReportJson starts from NewJsonDocument, adds the patch's description through AddPatchAbout,
 * then one object per record and the run's text lines. Values the run does not have become null,
 * except an empty about, whose key is left out.
 */
#include "app/run/run_report_json.h"

#include "app/patch/content_hash.h"
#include "app/run/patch_run.h"

namespace {

const char* StateName(PlannedState state) {
  switch (state) {
    case PlannedState::kToWrite:
      return "to_write";
    case PlannedState::kAlreadyApplied:
      return "already_applied";
    case PlannedState::kChanged:
      return "changed";
    case PlannedState::kRefused:
      return "refused";
  }
  // Reached only by a value outside the enumerators, which then reads as refused.
  return "refused";
}

// A text of the report, or null where the report has none.
nlohmann::ordered_json TextOrNull(const std::string& text) {
  // A default-constructed json value is null, so an empty text never appears as "".
  return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

}  // namespace

nlohmann::ordered_json NewJsonDocument() {
  // The outer braces hold one key and value pair, which the library reads as an object, not an
  // array.
  return {{"schema", kJsonSchemaVersion}};
}

void AddPatchAbout(nlohmann::ordered_json* object, const PatchAbout& about) {
  if (about.Empty()) return;
  (*object)["about"] = {{"name", about.name},
                        {"version", about.version},
                        {"author", about.author},
                        {"description", about.description}};
}

std::string RunOutcomeName(int status) {
  switch (status) {
    case kRunSucceeded:
      return "success";
    case kRunRefused:
      return "refused";
    case kRunFailed:
      return "failed";
    case kRunSkipped:
      return "skipped";
  }
  // An unlisted status keeps its number in the text instead of passing for a known outcome.
  return "status " + std::to_string(status);
}

nlohmann::ordered_json RunReportJson(const RunReport& report, bool checkedOnly,
                                     const std::string& dataFolder) {
  using Json = nlohmann::ordered_json;
  Json document = NewJsonDocument();
  document["status"] = report.status;
  document["outcome"] = RunOutcomeName(report.status);
  document["checked_only"] = checkedOnly;
  document["data_folder"] = dataFolder;
  AddPatchAbout(&document, report.about);
  document["identity"] = report.identified ? Json(HashHex(report.identity)) : Json();
  // A receipt of 0 counts as none and is written as null, as is blocking_receipt below.
  document["receipt"] = report.receipt ? Json(report.receipt) : Json();
  Json records = Json::array();
  for (const RecordReport& r : report.records) {
    Json record;
    record["record"] = r.index;
    record["archive"] = r.record.archive;
    // Signed, as the line prints it: an entry shifted below 0 by the layout reads as negative.
    record["entry"] = static_cast<int32_t>(r.entry);
    record["kind"] = RecordKindName(r.record.kind);
    // After a real run, what it did: a record it wrote (and kept) is "written".
    record["state"] = r.written ? "written" : StateName(r.state);
    // r.line is an index into report.lines: with 3 lines, 2 gives the last one and 3 gives null.
    record["line"] = r.line < report.lines.size() ? Json(report.lines[r.line]) : Json();
    record["blocking_receipt"] = r.blockingReceipt ? Json(r.blockingReceipt) : Json();
    record["over_would_serve"] = r.overInstalled;
    records.push_back(std::move(record));
  }
  document["records"] = std::move(records);
  document["refusal"] = TextOrNull(report.refusal);
  document["failure"] = TextOrNull(report.failure);
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  // Copied in order, so a record's line above is the same text as its element here.
  for (const std::string& line : report.lines) lines.push_back(line);
  document["lines"] = lines;
  return document;
}
