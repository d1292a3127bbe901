// The tool's one glob engine: backup's --exclude and --exclude-file rules and
// find's PATTERN are each compiled once to a PathGlob and matched against
// relative paths with "/" between components.
//
// What a pattern means, for every caller:
//   *      any run of characters within one component (never "/")
//   **     as a whole component, any number of components: "**/" may stand
//          for none ("a/**/b" matches "a/b", "**/x" matches "x"), a trailing
//          "/**" is everything below, at least one component ("a/**" matches
//          "a/b", not "a"), and "**" alone matches every path. Anywhere else
//          ("a**", "***") it is a plain "*".
//   ?      one character other than "/"
//   [abc] [a-z] [!a-z] [^a-z]   one character of (or not of) a class, never
//          "/"; a "]" right after the "[" (or its negation) is a member, and
//          "\" escapes within the class
//   \x     the character x itself
// A "[" without its "]" stands for itself (hasOpenClass() says so, for the
// caller that refuses such a pattern). Characters are UTF-8 code points; a
// byte that starts no valid sequence is a character of its own that matches
// only itself. Letter case counts.
//
// Which part of a path a pattern is matched against, and what its slashes
// do, is the caller's rule, chosen by the Anchoring:
//   kFind     find: a pattern with a "/" anywhere is matched against the
//             whole relative path, one without against the item's name (the
//             last component). Leading and trailing "/" only anchor:
//             "/a.txt" is only the root's a.txt, "docs/" only the root's docs.
//   kExclude  backup: a pattern with a "/" before its last character is
//             matched against the whole relative path from the source root
//             (a leading "/" only anchors), one without against the name of
//             every file and folder at any depth. A trailing "/" does not
//             anchor; it restricts the pattern to folders (foldersOnly(),
//             which the caller applies, as only it knows the item's type).
#ifndef ZELKDB_CLI_PATHGLOB_H_
#define ZELKDB_CLI_PATHGLOB_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace zelkdb::cli {

class PathGlob {
 public:
  enum class Anchoring { kFind, kExclude };

  PathGlob(std::string_view pattern, Anchoring anchoring);

  // Whether the item at relative path `path` matches (foldersOnly() aside).
  // Keeps no state between calls: one PathGlob may serve several threads.
  // The time is bounded by the pattern's length times the path's squared,
  // whatever the stars.
  bool matches(std::string_view path) const;

  // Whether the pattern ended in "/" under kExclude.
  bool foldersOnly() const { return foldersOnly_; }
  // Whether nothing is left once the anchoring slashes are dropped.
  bool empty() const { return tokens_.empty(); }
  // Whether some "[" has no "]" and so stands for itself.
  bool hasOpenClass() const { return openClass_; }

 private:
  enum class Kind : std::uint8_t {
    kChar,     // value: the character
    kAny,      // ?
    kClass,    // ranges_[value, value + count), negated
    kStar,     // *
    kAnyDirs,  // **/ : none or more components, each with its "/"
    kRest,     // a final **: at least `value` characters of any kind
  };
  struct Token {
    Kind kind = Kind::kChar;
    bool negated = false;
    std::uint32_t value = 0;
    std::uint32_t count = 0;
  };
  struct Range {
    std::uint32_t low;
    std::uint32_t high;
  };
  class Matcher;

  void compile(const std::vector<std::uint32_t>& p);
  std::size_t compileClass(const std::vector<std::uint32_t>& p, std::size_t open);
  bool classHolds(const Token& token, std::uint32_t c) const;

  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
  bool wholePath_ = false;
  bool foldersOnly_ = false;
  bool openClass_ = false;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_PATHGLOB_H_
