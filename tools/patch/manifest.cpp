#include "tools/patch/manifest.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "archive/motion_locator.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/utf8.h"
#include "tools/cli/numbers.h"
#include "tools/cli/tool_output.h"
#include "tools/patch/delta_encoder.h"

namespace {

// Warnings of one kind listed line by line; the rest are counted.
constexpr size_t kListedWarnings = 20;

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Splits off the next field; `rest` keeps what follows it.
std::string NextField(std::string* rest) {
  std::string text = Trim(*rest);
  size_t end = text.find_first_of(" \t");
  std::string field = text.substr(0, end);
  *rest = end == std::string::npos ? "" : text.substr(end);
  return field;
}

// The payload named on a line: its length, or the reason it cannot be used. Only its length is
// taken; the bytes are copied when the patch is written.
std::optional<std::string> CheckPayload(FileSystem& files, const std::filesystem::path& file,
                                        uint32_t kind, uint64_t* length) {
  CFile payload;
  CFileException error;
  if (!payload.Open(files, Utf8ToWide(file.string()).c_str(),
                    CFile::kModeRead | CFile::kShareDenyNone, &error))
    return error.OsText() == kNotRegularFileText
               ? "payload " + file.string() + ": " + OpenFailure(error, "")
               : "cannot read payload " + file.string() + ": " + Narrow(error.OsText().c_str());
  *length = payload.GetLength();
  if (*length == 0) return "payload " + file.string() + " is empty";
  if (kind == kKindMotion && *length != kMotionBlockSize)
    return "a motion payload must be " + DecimalAndHex(kMotionBlockSize) + " bytes; " +
           file.string() + " has " + DecimalAndHex(*length);
  return std::nullopt;
}

// The kind a KIND field names, with the offset of "bytes@OFFSET" in `contentOffset`; nothing
// for any other text.
std::optional<uint32_t> ParseKind(const std::string& kind, uint32_t* contentOffset) {
  *contentOffset = 0;
  if (kind == "entry") return kKindWholeEntry;
  if (kind == "motion") return kKindMotion;
  if (kind == "content") return kKindNewContent;
  if (kind == "delta") return kKindDelta;
  const std::string prefix = "bytes@";
  if (kind.rfind(prefix, 0) != 0) return std::nullopt;
  std::optional<uint32_t> offset = ParseNumber(kind.substr(prefix.size()));
  if (!offset) return std::nullopt;
  *contentOffset = *offset;
  return kKindBytes;
}

// One record's bytes on its entry, for the warning about records that write the same bytes: the
// whole entry, or for bytes at an offset, their range.
struct Span {
  uint32_t line;
  bool ranged;
  uint64_t start, end;
  bool Overlaps(const Span& other) const {
    return !ranged || !other.ranged || (start < other.end && other.start < end);
  }
};

// Reads a quoted payload path from `text`, which starts with its opening quote: the path, or the
// reason it is refused. What follows the closing quote may only be a comment.
std::optional<std::string> QuotedPath(const std::string& text, std::string* path) {
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      *path += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '"') {
      *path += '"';
      ++i;
    } else {
      std::string rest = Trim(text.substr(i + 1));
      if (!rest.empty() && rest[0] != '#')
        return "unexpected \"" + rest + "\" after the quoted payload path";
      if (path->empty()) return std::string("the quoted payload path is empty");
      return std::nullopt;
    }
  }
  return std::string("the quoted payload path has no closing quote");
}

// The next path of a delta line at the start of `*text`, quoted (as a payload path may be) or a
// word without spaces; `*text` keeps what follows. The reason when there is none.
std::optional<std::string> NextPath(std::string* text, std::string* path) {
  std::string rest = Trim(*text);
  if (rest.empty() || rest[0] == '#')
    return std::string("expected ARCHIVE ENTRY delta OLD-FILE NEW-FILE");
  if (rest[0] != '"') {
    size_t end = rest.find_first_of(" \t#");
    *path = rest.substr(0, end);
    *text = end == std::string::npos ? "" : rest.substr(end);
    return std::nullopt;
  }
  for (size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] != '"') {
      *path += rest[i];
    } else if (i + 1 < rest.size() && rest[i + 1] == '"') {
      *path += '"';
      ++i;
    } else {
      if (path->empty()) return std::string("the quoted payload path is empty");
      *text = rest.substr(i + 1);
      return std::nullopt;
    }
  }
  return std::string("the quoted payload path has no closing quote");
}

// A delta line's OLD-FILE and NEW-FILE, the entry's content before and after, from `rest`, what
// follows its kind; the delta made of them becomes the record's payload.
std::optional<std::string> ReadDelta(FileSystem& files, std::string rest,
                                     const std::filesystem::path& folder, PatchPayload* record) {
  std::string oldFile, newFile;
  if (std::optional<std::string> problem = NextPath(&rest, &oldFile)) return problem;
  if (std::optional<std::string> problem = NextPath(&rest, &newFile)) return problem;
  rest = Trim(rest);
  if (!rest.empty() && rest[0] != '#') return "unexpected \"" + rest + "\" after NEW-FILE";
  std::string paths[2] = {(folder / oldFile).string(), (folder / newFile).string()};
  for (const std::string& path : paths) {
    uint64_t length;
    if (std::optional<std::string> problem = CheckPayload(files, path, kKindDelta, &length))
      return problem;
    if (length > UINT32_MAX) return "content " + path + " reaches 4 GiB";
  }
  Bytes before = ReadFileBytes(files, paths[0]), after = ReadFileBytes(files, paths[1]);
  record->bytes = EncodeDelta(before, after);
  record->deltaSource = HashBytes(before.data(), before.size());
  record->length = record->bytes.size();
  record->contentOffset = static_cast<uint32_t>(after.size());
  return std::nullopt;
}

// Parses one line that is not blank nor only a comment; the record, or the reason it is
// refused.
std::optional<std::string> ParseLine(FileSystem& files, const std::string& line,
                                     const std::filesystem::path& folder, LayoutType layoutType,
                                     PatchPayload* record) {
  std::string rest = line;
  std::string archive = NextField(&rest), entry = NextField(&rest), kind = NextField(&rest);
  std::string file;
  rest = Trim(rest);
  bool comment = (archive + entry + kind).find('#') != std::string::npos;
  bool delta = !comment && kind == "delta";
  if (delta) {
    file = rest;
  } else if (!comment && !rest.empty() && rest[0] == '"') {
    if (std::optional<std::string> problem = QuotedPath(rest, &file)) return problem;
  } else {
    // Unquoted: a "#" anywhere starts a comment.
    std::string uncommented = Trim(line.substr(0, line.find('#')));
    archive = NextField(&uncommented);
    entry = NextField(&uncommented);
    kind = NextField(&uncommented);
    file = Trim(uncommented);
  }
  if (file.empty()) return std::string("expected ARCHIVE ENTRY KIND PAYLOAD-FILE");
  std::optional<uint32_t> archiveNumber = ParseArchive(archive);
  if (!archiveNumber) return "archive must be 0, 1, 2 or 3, not \"" + archive + "\"";
  std::optional<uint32_t> entryNumber = ParseNumber(entry);
  if (!entryNumber) return "entry must be a number, not \"" + entry + "\"";
  std::optional<uint32_t> kindNumber = ParseKind(kind, &record->contentOffset);
  if (!kindNumber)
    return "kind must be \"entry\", \"motion\", \"content\", \"bytes@OFFSET\" or \"delta\", not "
           "\"" +
           kind + "\"";
  uint32_t count = ExpectedEntryCounts(layoutType)[*archiveNumber];
  if (*entryNumber >= count)
    return "entry " + entry + " is beyond the " + std::to_string(count) + " entries of " +
           Narrow(ArchiveFileName(*archiveNumber).c_str()) + " in layout " +
           std::to_string(layoutType);
  record->archive = *archiveNumber;
  record->entry = StoredEntryNumber(layoutType, record->archive, *entryNumber);
  record->kind = *kindNumber;
  if ((record->kind == kKindNewContent || record->kind == kKindDelta) && *entryNumber == 0)
    return "new content cannot be given to entry 0: an archive's first entry never moves (its "
           "offset 0 marks where the archive's section of LINKDATA.idx starts)";
  if (delta) return ReadDelta(files, file, folder, record);
  record->path = (folder / file).string();
  if (std::optional<std::string> problem =
          CheckPayload(files, record->path, record->kind, &record->length))
    return problem;
  if (record->kind == kKindBytes && record->contentOffset + record->length > UINT32_MAX)
    return "bytes at " + DecimalAndHex(record->contentOffset) + ", " +
           DecimalAndHex(record->length) + " of them, would end at 4 GiB or beyond";
  return std::nullopt;
}

// The manifest's bytes, into `bytes`; why it cannot be opened, when it cannot.
std::optional<std::string> ReadManifestBytes(FileSystem& files, const std::string& path,
                                             Bytes* bytes) {
  CFile file;
  CFileException error;
  if (!file.Open(files, Utf8ToWide(path).c_str(), CFile::kModeRead | CFile::kShareDenyNone, &error))
    return OpenFailure(error, "cannot open the manifest: ");
  bytes->resize(static_cast<size_t>(file.GetLength()));
  if (!bytes->empty() &&
      file.Read(bytes->data(), static_cast<uint32_t>(bytes->size())) != bytes->size())
    throw CFileException(file.GetFileName(), CFileException::kRead, L"file ends early");
  return std::nullopt;
}

}  // namespace

bool ReadManifest(FileSystem& files, const std::string& path, LayoutType layoutType,
                  std::vector<PatchPayload>* records, std::vector<std::string>* places,
                  std::vector<ManifestProblem>* problems, std::vector<ManifestProblem>* warnings) {
  Bytes bytes;
  if (std::optional<std::string> unopened = ReadManifestBytes(files, path, &bytes)) {
    problems->push_back({path, *unopened});
    return false;
  }
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // The lines naming each entry, by archive and entry number.
  std::map<std::pair<uint32_t, uint32_t>, std::vector<Span>> spans;
  size_t repeated = 0;
  records->reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  uint32_t number = 0;
  auto start = bytes.begin();
  // A byte-order mark, as some editors save UTF-8 text, is no part of the first line.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start += 3;
  while (start != bytes.end()) {
    auto end = std::find(start, bytes.end(), '\n');
    std::string line = Trim(std::string(start, end));
    start = end == bytes.end() ? end : end + 1;
    ++number;
    if (line.empty() || line[0] == '#') continue;
    PatchPayload record;
    std::string where = path + ":" + std::to_string(number);
    if (std::optional<std::string> problem = ParseLine(files, line, folder, layoutType, &record)) {
      problems->push_back({where, *problem});
      continue;
    }
    Span span{number, record.kind == kKindBytes, record.contentOffset,
              record.contentOffset + record.length};
    std::vector<Span>& earlier = spans[{record.archive, record.entry}];
    auto first = std::find_if(earlier.begin(), earlier.end(),
                              [&](const Span& other) { return other.Overlaps(span); });
    if (first != earlier.end() && ++repeated <= kListedWarnings)
      warnings->push_back({where, "the same entry of " +
                                      Narrow(ArchiveFileName(record.archive).c_str()) +
                                      " as line " + std::to_string(first->line) +
                                      "; the later record writes over the earlier"});
    earlier.push_back(span);
    records->push_back(std::move(record));
    if (places) places->push_back(where);
  }
  if (repeated > kListedWarnings)
    warnings->push_back({path, std::to_string(repeated - kListedWarnings) +
                                   " more records target an entry an earlier line targets"});
  if (records->empty() && problems->empty())
    problems->push_back({path, "no records; a patch needs at least one"});
  return problems->empty();
}

std::string QuoteManifestPath(const std::string& path) {
  if (!path.empty() && path.find_first_of(" \t\r#\"") == std::string::npos) return path;
  std::string quoted = "\"";
  for (char c : path) quoted += c == '"' ? "\"\"" : std::string(1, c);
  return quoted + "\"";
}
