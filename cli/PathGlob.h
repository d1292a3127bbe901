// Glob patterns over the relative paths of a version, as find takes them:
//   *      any run of characters within one component (no "/")
//   **     any run of characters, "/" included ("a/**/b" also matches "a/b")
//   ?      one character other than "/"
//   [abc] [a-z] [!a-z] [^a-z]   one character of (or not of) a class
//   \x     the character x itself
// A pattern without "/" is matched against an item's name, a pattern with
// "/" against its whole relative path ("/a.txt" is only the a.txt of the
// root, "docs/" only the root's docs). Characters are UTF-8 code points; a byte that starts no valid
// sequence is a character of its own.
#ifndef ZELKDB_CLI_PATHGLOB_H_
#define ZELKDB_CLI_PATHGLOB_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zelkdb::cli {

class PathGlob {
 public:
  explicit PathGlob(const std::string& pattern);

  // Whether the item at relative path matches.
  bool matches(const std::string& path) const;
  // Whether the pattern is matched against whole paths (it holds a "/").
  bool matchesWholePaths() const { return wholePath_; }

 private:
  bool matchFrom(std::size_t p, std::size_t t) const;
  bool classMatches(std::size_t& p, std::uint32_t c) const;

  std::vector<std::uint32_t> pattern_;
  bool wholePath_ = false;
  // Per match: the text and the states known to fail.
  mutable std::vector<std::uint32_t> text_;
  mutable std::vector<std::uint8_t> failed_;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_PATHGLOB_H_
