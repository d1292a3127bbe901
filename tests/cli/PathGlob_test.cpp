// The globs of find and the order and forms of paths in a version's tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PathGlob.h"
#include "VersionTree.h"

namespace zelkdb::cli {
namespace {

// "a/a/.../a" of `count` components.
std::string aPath(int count) {
  // The loop starts at 1 because the first component is already there: a count of 3 gives "a/a/a",
  // and a count of 1 or less still gives "a".
  std::string path = "a";
  for (int i = 1; i < count; ++i) path += "/a";
  return path;
}

TEST(PathGlob, MatchesNamesWithoutASlashAndWholePathsWithOne) {
  static const struct {
    const char* pattern;
    // Held as a std::string, not a pointer, because the two long rows build their paths at run
    // time: a pointer into those temporaries would dangle once the table is initialised.
    std::string path;
    bool expected;
  } kCases[] = {
      {"*.txt", "a.txt", true},
      {"*.txt", "docs/sub/a.txt", true},          // a name anywhere
      {"*.txt", "docs/a.txt.bak", false},
      {"a.txt", "docs/a.txt", true},
      {"a.txt", "docs/xa.txt", false},
      {"docs", "docs", true},
      {"docs/*.txt", "docs/a.txt", true},         // anchored at the root
      {"docs/*.txt", "x/docs/a.txt", false},
      {"docs/*.txt", "docs/sub/a.txt", false},    // * stays in one component
      {"/docs/*.txt", "docs/a.txt", true},
      {"/a.txt", "a.txt", true},                  // a leading "/" anchors a name
      {"/a.txt", "docs/a.txt", false},
      {"docs/", "docs", true},                    // so does a trailing one
      {"docs/", "x/docs", false},
      {"docs/**", "docs/sub/a.txt", true},
      {"docs/**/a.txt", "docs/a.txt", true},      // "**/" may be no folder
      {"docs/**/a.txt", "docs/x/y/a.txt", true},
      {"**/sub/*", "docs/sub/a.txt", true},
      {"**/sub/*", "sub/a.txt", true},
      {"**/sub/*", "docs/sub/x/a.txt", false},
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"?.txt", "\xC3\xA9.txt", true},             // one character, two bytes
      {"d?cs/a", "d/cs/a", false},                 // ? is never "/"
      {"[ab].txt", "b.txt", true},
      {"[ab].txt", "c.txt", false},
      {"[!ab].txt", "c.txt", true},
      {"[^ab].txt", "a.txt", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[]]x", "]x", true},
      {"[x", "[x", true},                          // no "]": a literal "["
      {"\\*.txt", "*.txt", true},
      {"\\*.txt", "a.txt", false},
      {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"bad\xFF*", "bad\xFF" "name", true},         // bytes that are not UTF-8
      {"bad\xFE*", "bad\xFF" "name", false},
      {"*", "", true},
      {"", "a", false},
      {"docs/**", "docs", false},                  // everything below, not docs itself
      {"**", "docs/sub/a.txt", true},
      {"docs/**.txt", "docs/a.txt", true},         // "**" inside a name is "*"
      {"docs/**.txt", "docs/sub/a.txt", false},
      {"docs/***/a.txt", "docs/x/y/a.txt", false},
      {"**/**/a.txt", "a.txt", true},
      {"[a\\]", "[a]", true},                      // an escaped "]" closes nothing
      {"[[]x", "[x", true},
      {"[\\!]x", "!x", true},
      {"[\xC3\xA0-\xC3\xBF]x", "\xC3\xA9x", true},  // ranges of characters, not bytes
      {"[!a]", "\xC3\xA9", true},
      {"*a*a*a*a*a*a*a*a*a*a*b*", std::string(1000, 'a'), false},
      {"**/a/**/a/**/a/**/a/**/a/**/a/**/b", aPath(80), false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PathGlob(c.pattern, PathGlob::Anchoring::kFind).matches(c.path), c.expected)
        << "pattern \"" << c.pattern << "\" path \"" << c.path << "\"";
  }
}

TEST(VersionTreePaths, EntriesOfAFolderFollowItAndUserPathsAreNormal) {
  std::vector<std::string> paths = {"docs-x", "docs/b", "docs", "a", "docs/a/z", "docs/a"};
  // Plain byte order would not do: "-" (0x2D) sorts before "/" (0x2F), so "docs-x" would land
  // between "docs" and "docs/a" and part the folder from its entries.
  std::sort(paths.begin(), paths.end(), treePathLess);
  EXPECT_EQ(paths, (std::vector<std::string>{"a", "docs", "docs/a", "docs/a/z", "docs/b",
                                             "docs-x"}));

  // The root has the empty path, whether written as "", "." or "/". A ".." is refused even where
  // it could be resolved inside the tree, as in "docs/../x".
  static const struct {
    const char* text;
    bool ok;
    const char* path;
  } kCases[] = {
      {"", true, ""},          {".", true, ""},          {"/", true, ""},
      {"docs/", true, "docs"}, {"/docs", true, "docs"},  {"./docs//a/.", true, "docs/a"},
      {"..", false, ""},       {"docs/../x", false, ""},
  };
  for (const auto& c : kCases) {
    // Made anew for each row, so that a result left by the row before cannot pass for this one's.
    std::string path;
    EXPECT_EQ(normalTreePath(c.text, path), c.ok) << c.text;
    // After a refusal the content of path is left open; the empty strings in the refused rows are
    // only fillers.
    if (c.ok) {
      EXPECT_EQ(path, c.path) << c.text;
    }
  }
  EXPECT_TRUE(isAtOrBelow("docs/a", "docs"));
  EXPECT_TRUE(isAtOrBelow("docs", "docs"));
  // "docs-x" begins with "docs" too, so comparing prefixes is not enough: the next character must
  // be "/" or the path must end there.
  EXPECT_FALSE(isAtOrBelow("docs-x", "docs"));
  EXPECT_EQ(utcTimeText(0), "1970-01-01T00:00:00.000000000Z");
  // Nanoseconds since 1970: 1798761600 seconds are exactly 20819 days, and the remaining 123456789
  // become the nine-digit fraction.
  EXPECT_EQ(utcTimeText(1798761600123456789), "2027-01-01T00:00:00.123456789Z");
  // Times before 1970 must round down to the second: -1 is second -1 plus 999999999 ns, where
  // division towards zero would give second 0 and a negative fraction.
  EXPECT_EQ(utcTimeText(-1), "1969-12-31T23:59:59.999999999Z");
}

}  // namespace
}  // namespace zelkdb::cli
