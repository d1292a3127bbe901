// The exclusion rules of a backup: the glob patterns against relative paths
// (anchored with a "/" inside, on any name without), pattern files, and the
// cache tag that marks a folder only with its signature.
#include <gtest/gtest.h>

#include <string>

#include "CliProcessSupport.h"
#include "ExcludeRules.h"

namespace zelkdb::cli {
namespace {

struct PatternCase {
  const char* pattern;
  const char* path;  // relative to the source root
  bool folder;
  bool excluded;
};

// Written from the documented rules: "*" and "?" stay
// within a component, "**" spans any number of components, a "/" anchors.
constexpr PatternCase kPatterns[] = {
    // Unanchored: the name at any depth.
    {"*.tmp", "x.tmp", false, true},
    {"*.tmp", "a/b/x.tmp", false, true},
    {"*.tmp", "a/x.tmp/inner", false, false},  // only the name is matched (x.tmp itself goes)
    {"*.tmp", "x.tmp.keep", false, false},
    {"node_modules", "p/node_modules", true, true},
    {"node_modules", "p/node_modules", false, true},
    {"node_modules/", "p/node_modules", false, false},  // folders only
    {"node_modules/", "p/node_modules", true, true},
    {"?.o", "src/a.o", false, true},
    {"?.o", "src/ab.o", false, false},
    {"[abc].txt", "b.txt", false, true},
    {"[abc].txt", "d.txt", false, false},
    {"[!abc].txt", "d.txt", false, true},
    {"[^abc].txt", "a.txt", false, false},
    {"[a-c]x", "bx", false, true},
    {"[a-c]x", "dx", false, false},
    {"[]]", "]", false, true},
    {"\\*", "*", false, true},
    {"\\*", "a", false, false},
    {"*", "anything/at/all", false, true},
    {".*", "home/.cache", true, true},
    {".*", "home/cache", true, false},
    {"cache", "cache2", true, false},
    {"Cache", "cache", true, false},  // bytes, not letter case
    // Anchored: the whole relative path from the root.
    {"/build", "build", true, true},
    {"/build", "src/build", true, false},
    {"build/out", "build/out", true, true},
    {"build/out", "x/build/out", true, false},
    {"build/*.o", "build/a.o", false, true},
    {"build/*.o", "build/sub/a.o", false, false},  // "*" stays in one component
    {"build/**/*.o", "build/sub/deep/a.o", false, true},
    {"build/**/*.o", "build/a.o", false, true},  // "**" may be no component
    {"**/*.log", "a.log", false, true},
    {"**/*.log", "x/y/z.log", false, true},
    {"**/logs", "var/logs", true, true},
    {"a/**", "a/b/c", false, true},
    {"a/**", "b/c", false, false},
    {"a/**/b", "a/x/y/b", false, true},
    {"a/**/b", "a/x/y/c", false, false},
    {"/a/b/", "a/b", true, true},
    {"/a/b/", "a/b", false, false},
    {"a/?", "a/bc", false, false},
    {"a/?", "a/b", false, true},
    {"a/[xy]/c", "a/y/c", false, true},
    {"a/**", "a", true, false},  // what lies below a, not a itself
    {"?.o", "src/\xC3\xA9.o", false, true},  // one character, two bytes
    {"[[]x", "[x", false, true},
    {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false,
     false},
    {"**/a/**/a/**/a/**/a/**/a/**/b", "a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/c",
     false, false},
};

TEST(ExcludeRules, PatternsAgainstPaths) {
  for (const PatternCase& c : kPatterns) {
    ExcludeRules rules;
    std::string error;
    ASSERT_TRUE(rules.addPattern(c.pattern, &error)) << c.pattern << ": " << error;
    const std::string* rule = rules.matchPattern(c.path, c.folder);
    EXPECT_EQ(rule != nullptr, c.excluded)
        << "pattern " << c.pattern << " path " << c.path << (c.folder ? " (folder)" : "");
    if (rule != nullptr) {
      EXPECT_EQ(*rule, std::string("exclude ") + c.pattern);
    }
  }
}

TEST(ExcludeRules, BadPatternsAndPatternFiles) {
  ExcludeRules rules;
  std::string error;
  for (const char* bad : {"", "/", "[ab", "x/[!"}) {
    EXPECT_FALSE(rules.addPattern(bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  testing::CliSandbox box;
  testing::writeFile(box.at("rules"),
                     "# comment\n\n*.tmp\r\n   # indented comment\n/build  \nkeep\\ \n");
  ASSERT_TRUE(rules.addPatternFile(box.at("rules"), &error)) << error;
  EXPECT_NE(rules.matchPattern("a/x.tmp", false), nullptr) << "\\r is dropped";
  EXPECT_NE(rules.matchPattern("build", true), nullptr) << "trailing blanks are dropped";
  EXPECT_NE(rules.matchPattern("keep ", false), nullptr) << "an escaped blank stays";
  EXPECT_EQ(rules.matchPattern("# comment", false), nullptr);
  EXPECT_EQ(rules.matchPattern("src", true), nullptr);

  testing::writeFile(box.at("bad"), "ok\n[oops\n");
  EXPECT_FALSE(rules.addPatternFile(box.at("bad"), &error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  EXPECT_FALSE(rules.addPatternFile(box.at("missing"), &error));
}

TEST(ExcludeRules, MarkersAndTheCacheTagSignature) {
  testing::CliSandbox box;
  const std::string signature(kCacheDirSignature);
  testing::writeFile(box.at("tagged/CACHEDIR.TAG"), signature + "\n# a cache\n");
  testing::writeFile(box.at("unsigned/CACHEDIR.TAG"), "Signature: something else\n");
  testing::writeFile(box.at("short/CACHEDIR.TAG"), signature.substr(0, 20));
  testing::writeFile(box.at("marked/.nobackup"), "");
  testing::writeFile(box.at("plain/file"), "");
  ExcludeRules rules;
  rules.addIfPresent("CACHEDIR.TAG");
  rules.addIfPresent(".nobackup");
  static const struct {
    const char* folder;
    const char* rule;  // nullptr: kept
  } kCases[] = {
      {"tagged", "exclude-if-present CACHEDIR.TAG"},
      {"unsigned", nullptr},
      {"short", nullptr},
      {"marked", "exclude-if-present .nobackup"},
      {"plain", nullptr},
  };
  for (const auto& c : kCases) {
    const std::string* rule = rules.matchMarker(box.at(c.folder));
    if (c.rule == nullptr) {
      EXPECT_EQ(rule, nullptr) << c.folder;
    } else {
      ASSERT_NE(rule, nullptr) << c.folder;
      EXPECT_EQ(*rule, c.rule);
    }
  }
}

}  // namespace
}  // namespace zelkdb::cli
