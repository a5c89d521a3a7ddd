// What a patch says it is: its name, version, author and description, as its author gave them.
// They travel in the patch's check section (check_section.h), covered by its hash, and the
// patcher, the run's report and the authors' tool name a patch by them.
//
// Each field is one line of UTF-8 text of at most kAboutFieldMaxBytes bytes, without line breaks
// or control characters; an empty field is one the author did not give.
#ifndef LINKPATCH_APP_PATCH_ABOUT_H_
#define LINKPATCH_APP_PATCH_ABOUT_H_

#include <cstddef>
#include <string>

constexpr size_t kAboutFieldMaxBytes = 1024;

struct PatchAbout {
  std::string name;
  std::string version;
  std::string author;
  std::string description;

  bool Empty() const {
    return name.empty() && version.empty() && author.empty() && description.empty();
  }
  bool operator==(const PatchAbout& other) const {
    return name == other.name && version == other.version && author == other.author &&
           description == other.description;
  }
};

// Why `text` cannot be a field ("is not valid UTF-8", "holds a line break", "holds a control
// character", "is longer than 1024 bytes"), or empty when it can. Line breaks are U+000A,
// U+000D, U+0085, U+2028 and U+2029; control characters the other code points of U+0000..U+001F
// and U+007F..U+009F. The empty text can.
std::string AboutFieldProblem(const std::string& text);

// How a patch is named to people: "NAME VERSION", or "NAME" without a version. Empty when the
// patch has no name, and then whoever names it uses its file name.
std::string PatchTitle(const PatchAbout& about);

// `text` (valid UTF-8) with every character beyond printable ASCII as "?": for a console whose
// character set is not known.
std::string AsciiOnly(const std::string& text);

#endif  // LINKPATCH_APP_PATCH_ABOUT_H_
