// What a backup leaves out of SOURCE: glob patterns (--exclude, and
// --exclude-file with one pattern a line), folders that hold a marker file
// (--exclude-if-present), folders on other file systems (--one-file-system),
// and the store and database folders when they lie inside SOURCE. Every rule
// has a name, under which the scan counts what it left out.
//
// Patterns are PathGlobs with the kExclude anchoring (PathGlob.h has both
// what they mean and what their slashes anchor); a "[" without its "]" is
// refused here, as it is likelier a typo than a wish for a literal "[". A
// folder that is left out is not entered, so nothing below it is backed up.
#ifndef ZELKDB_CLI_EXCLUDERULES_H_
#define ZELKDB_CLI_EXCLUDERULES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "PathGlob.h"

namespace zelkdb::cli {

// The first line of a cache folder's tag, after the Cache Directory Tagging
// convention: a CACHEDIR.TAG marks its folder only when it starts with it.
inline constexpr std::string_view kCacheDirSignature =
    "Signature: 8a477f597d28d172789f06886806bc55";

class ExcludeRules {
 public:
  // Adds one --exclude pattern; false (and `error`) for an empty pattern or
  // a "[" without its "]".
  bool addPattern(const std::string& pattern, std::string* error);
  // Adds the patterns of a file: one a line, blank lines and lines starting
  // with "#" skipped, a trailing "\r" and trailing blanks dropped (a blank
  // kept with "\ "). False (and `error`) when the file cannot be read or a
  // pattern is bad.
  bool addPatternFile(const std::string& path, std::string* error);
  // A folder holding an entry named `name` is left out (a CACHEDIR.TAG only
  // when it starts with kCacheDirSignature).
  void addIfPresent(const std::string& name);
  // Folders on another file system than SOURCE's are left out.
  void setOneFileSystem(bool on) { oneFileSystem_ = on; }
  bool oneFileSystem() const { return oneFileSystem_; }

  // The rule that leaves out the entry at relative path `relative` (its
  // name is the last component), or nullptr. Markers are not looked at here.
  const std::string* matchPattern(const std::string& relative, bool isFolder) const;
  // The rule that leaves out the folder at `folderPath` (absolute) for a
  // marker it holds, or nullptr.
  const std::string* matchMarker(const std::string& folderPath) const;

  bool empty() const { return patterns_.empty() && markers_.empty() && !oneFileSystem_; }

 private:
  struct Pattern {
    PathGlob glob;
    std::string name;   // the rule's name: "exclude " + the pattern as given
  };
  struct Marker {
    std::string file;
    std::string name;   // "exclude-if-present " + file
  };
  std::vector<Pattern> patterns_;
  std::vector<Marker> markers_;
  bool oneFileSystem_ = false;
};

// The rules of a backup's options: every pattern, every pattern file, every
// marker name, and --one-file-system. False (and `error`) at the first bad
// pattern or unreadable file.
bool buildExcludeRules(const std::vector<std::string>& patterns,
                       const std::vector<std::string>& patternFiles,
                       const std::vector<std::string>& markers, bool oneFileSystem,
                       ExcludeRules& rules, std::string* error);

// Names of the rules that need no pattern.
inline constexpr const char* kRuleOneFileSystem = "one-file-system";
inline constexpr const char* kRuleStore = "store folder inside SOURCE";
inline constexpr const char* kRuleDatabase = "database folder inside SOURCE";

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_EXCLUDERULES_H_
