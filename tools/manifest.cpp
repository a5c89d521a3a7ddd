/*
 * Turns the manifest's text into payload records, with each payload loaded. ReadManifest cuts the
 * text into lines and strips comments, ParseLine checks the fields from left to right and
 * ReadPayload loads the file last. A bad line yields a reason instead of ending the read, so one
 * pass gathers the problems of all lines. `records` may therefore hold the good lines of a refused
 * manifest, and is complete only when the result is true.
 */
#include "tools/manifest.h"

#include <filesystem>
#include <optional>
#include <sstream>

#include "archive/motion_locator.h"
#include "platform/file.h"
#include "platform/utf8.h"
#include "tools/arguments.h"
#include "tools/tool_output.h"

namespace {

// Stripping "\r" as well lets a manifest with Windows line ends parse like any other.
std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Splits off the next field; `rest` keeps what follows it.
std::string NextField(std::string* rest) {
  // Leading blanks go first, so runs of spaces or tabs count as one separator. With nothing left,
  // the field comes back empty.
  std::string text = Trim(*rest);
  size_t end = text.find_first_of(" \t");
  std::string field = text.substr(0, end);
  *rest = end == std::string::npos ? "" : text.substr(end);
  return field;
}

// The payload named on a line, or the reason it cannot be used.
std::optional<std::string> ReadPayload(const std::filesystem::path& file, uint32_t kind,
                                       Bytes* payload) {
  // The exception becomes a reason for this line, so the lines after it are still checked.
  try {
    *payload = ReadFileBytes(file.string());
  } catch (const CFileException& error) {
    return "cannot read payload " + file.string() + ": " + Narrow(error.OsText().c_str());
  }
  if (payload->empty()) return "payload " + file.string() + " is empty";
  if (kind == kKindMotion && payload->size() != kMotionBlockSize)
    return "a motion payload must be " + DecimalAndHex(kMotionBlockSize) + " bytes; " +
           file.string() + " has " + DecimalAndHex(payload->size());
  return std::nullopt;
}

// Parses one line that is not blank; the record, or the reason it is refused.
std::optional<std::string> ParseLine(const std::string& line, const std::filesystem::path& folder,
                                     LayoutType layoutType, PayloadRecord* record) {
  std::string rest = line;
  std::string archive = NextField(&rest), entry = NextField(&rest), kind = NextField(&rest);
  // What is left is taken whole, so a file name may contain spaces.
  std::string file = Trim(rest);
  // Fields are taken from the left, so a missing one always leaves the file empty: "0 5 entry" is
  // caught here, and one test covers all four.
  if (file.empty()) return std::string("expected ARCHIVE ENTRY KIND PAYLOAD-FILE");
  std::optional<uint32_t> archiveNumber = ParseArchive(archive);
  if (!archiveNumber) return "archive must be 0, 1, 2 or 3, not \"" + archive + "\"";
  std::optional<uint32_t> entryNumber = ParseNumber(entry);
  if (!entryNumber) return "entry must be a number, not \"" + entry + "\"";
  if (kind != "entry" && kind != "motion")
    return "kind must be \"entry\" or \"motion\", not \"" + kind + "\"";
  uint32_t count = ExpectedEntryCounts(layoutType)[*archiveNumber];
  // Entries count from 0, so in an archive of 10 the last valid number is 9.
  if (*entryNumber >= count)
    return "entry " + entry + " is beyond the " + std::to_string(count) + " entries of " +
           Narrow(ArchiveFileName(*archiveNumber).c_str()) + " in layout " +
           std::to_string(layoutType);
  record->archive = *archiveNumber;
  record->entry = StoredEntryNumber(layoutType, record->archive, *entryNumber);
  record->kind = kind == "entry" ? kKindWholeEntry : kKindMotion;
  // Appending with "/" keeps an absolute payload path as it is; only a relative one is looked up
  // from the manifest's folder.
  return ReadPayload(folder / file, record->kind, &record->payload);
}

}  // namespace

bool ReadManifest(const std::string& path, LayoutType layoutType,
                  std::vector<PayloadRecord>* records, std::vector<ManifestProblem>* problems) {
  Bytes bytes = ReadFileBytes(path);
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::string line;
  // Blank and comment lines are counted too, so the number reported is the one an editor shows.
  for (uint32_t number = 1; std::getline(text, line); ++number) {
    // "0 5 motion m.bin # note" becomes "0 5 motion m.bin". The cut also means that a payload name
    // cannot contain "#".
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    PayloadRecord record;
    std::optional<std::string> problem = ParseLine(line, folder, layoutType, &record);
    if (problem)
      problems->push_back({path + ":" + std::to_string(number), *problem});
    else
      records->push_back(std::move(record));
  }
  return problems->empty();
}
