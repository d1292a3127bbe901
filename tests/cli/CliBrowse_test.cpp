// Browsing the versions of a task end to end: ls of a folder, diff of two
// versions and find across versions, on a tree of three versions with
// added, removed, changed and renamed files and a nested folder.
#include <gtest/gtest.h>
#include <json/value.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CliContext.h"
#include "CliEndToEnd.h"

namespace zelkdb::cli::testing {
namespace {

namespace fs = std::filesystem;

// Version 1: a tree with a subfolder; version 2: a file changed in size,
// one added, one removed, one renamed into the subfolder and one made
// read-only; version 3: a file changed in content only, one removed, one
// replaced by a folder, one named outside ASCII and a nested folder added.
class CliBrowse : public CliEndToEnd {
 protected:
  // Runs anew before each test, so no test sees another's tree. Each block of edits must stay
  // above its own backup call: the expected lists, sizes and version numbers in the tests below
  // follow from the state of src_ at that moment.
  void SetUp() override {
    writeFile(src_ + "/a.txt", "first\n");
    writeFile(src_ + "/gone.txt", "removed in version 2\n");
    writeFile(src_ + "/keep.bin", "made read-only in version 2\n");
    // Byte order alone would put this name before docs/old.txt, as '-' (0x2D) is below '/' (0x2F).
    // The recursive listing of version 1 expects it behind all of docs/, so the order has to go
    // folder by folder.
    writeFile(src_ + "/docs-notes.txt", "sorts after the docs folder's entries\n");
    writeFile(src_ + "/docs/report.md", "# report\n");
    writeFile(src_ + "/docs/old.txt", "renamed in version 2\n");
    writeFile(src_ + "/docs/sub/deep.txt", "in a subfolder\n");
    // A fixed mode for version 1, whatever the umask gave, so that 0444 in version 2 is surely a
    // change.
    ASSERT_TRUE(setMode(src_ + "/keep.bin", 0644));
    backupVersion(1);

    writeFile(src_ + "/a.txt", "first, and longer\n");
    writeFile(src_ + "/added.txt", "added in version 2\n");
    fs::remove(pathOf(src_ + "/gone.txt"));
    // No command reports a rename: diff gives the old path as removed and the new one as added,
    // and find lists the two paths apart.
    fs::rename(pathOf(src_ + "/docs/old.txt"), pathOf(src_ + "/docs/sub/renamed.txt"));
    // Only the mode is touched, not bytes or modification time, hence the bare "keep.bin mode"
    // expected of diff 1 to 2.
    ASSERT_TRUE(setMode(src_ + "/keep.bin", 0444));
    backupVersion(2);

    // As long as the text it replaces, 18 bytes, so diff 2 to 3 has to notice the content without
    // help from the size.
    writeFile(src_ + "/a.txt", "FIRST, AND LONGER\n");
    fs::remove(pathOf(src_ + "/docs/report.md"));
    // The file must go first, since the next line needs a folder of the same name in its place.
    fs::remove(pathOf(src_ + "/docs/sub/deep.txt"));
    writeFile(src_ + "/docs/sub/deep.txt/inside.md", "was a file\n");
    writeFile(src_ + "/docs/sub/" + kDaetae, "umlauts\n");
    writeFile(src_ + "/new/inner/x.md", "in a nested folder\n");
    backupVersion(3);
  }

  // A hex escape runs on for as long as hex digits follow. Here 't' and '.' end them; a letter
  // from a to f right after one would be taken into it.
  static constexpr const char* kDaetae = "d\xC3\xA4t\xC3\xA4.txt";  // "dätä.txt"

  // A failed assertion returns from this helper only, so SetUp goes on to its next edits; the
  // failure is fatal all the same, and googletest then skips the test body. The version check ties
  // the numbers used in the tests to the three states of the tree.
  void backupVersion(int version) {
    RunResult r = backup();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_EQ(parseJson(r.out)["version"].asInt(), version);
  }

  // The JSON array a command prints, parsed; fails the test on a non-zero
  // exit.
  Json::Value jsonOf(std::vector<std::string> args) const {
    args.push_back("--json");
    RunResult r = zelkdb(args);
    // EXPECT, as the ASSERT macros need a function that returns void. A failed run is recorded and
    // its output still parsed.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return parseJson(r.out);
  }
};

// "type path" of each element of a JSON list of items.
std::vector<std::string> typedPaths(const Json::Value& items) {
  // Keeps the order of the list, so comparing the result with an expected vector checks the
  // sorting as well.
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item["type"].asString() + " " + item["path"].asString());
  return out;
}

TEST_F(CliBrowse, LsListsAFolderSortedByPathWithTypeSizeModeAndTime) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  } kCases[] = {
      {"root of the last version",
       {"ls", "src"},
       {"file a.txt", "file added.txt", "folder docs", "file docs-notes.txt", "file keep.bin",
        "folder new"}},
      {"subfolder", {"ls", "src", "docs"}, {"folder docs/sub"}},
      {"nested, version 3", {"ls", "src", "/new/inner/"}, {"file new/inner/x.md"}},
      {"subfolder of version 1",
       {"ls", "src", "docs", "--version", "1"},
       {"file docs/old.txt", "file docs/report.md", "folder docs/sub"}},
      {"recursive from the root of version 1",
       {"ls", "src", "--version", "1", "--recursive"},
       {"file a.txt", "folder docs", "file docs/old.txt", "file docs/report.md",
        "folder docs/sub", "file docs/sub/deep.txt", "file docs-notes.txt", "file gone.txt",
        "file keep.bin"}},
      {"a file names itself", {"ls", "src", "docs/sub/renamed.txt"}, {"file docs/sub/renamed.txt"}},
  };
  // Without --version the last version answers: docs then holds just docs/sub, its two files being
  // gone by version 3. Slashes around the argument do not matter ("/new/inner/"), and the paths
  // come back relative to the root without them.
  for (const auto& c : kCases) {
    EXPECT_EQ(typedPaths(jsonOf(c.args)), c.expected) << c.name;
  }

  // The facts of each item as the source had them at its version.
  const Json::Value root = jsonOf({"ls", "src", "--version", "2"});
  std::map<std::string, Json::Value> byName;
  for (const auto& item : root) byName[item["name"].asString()] = item;
  // Must come before the lookups, because operator[] would quietly add a null value for a missing
  // name.
  ASSERT_EQ(byName.count("a.txt"), 1u);
  // The reference stays valid through the later operator[] calls, as inserting into a std::map
  // moves no elements.
  const Json::Value& a = byName["a.txt"];
  EXPECT_EQ(a["size"].asInt64(), 18);
  // The digest of a file in a sealed store: the store's name of its content.
  EXPECT_EQ(a["digest"].asString(), storeNameOf(dst_, "first, and longer\n"));
  EXPECT_EQ(byName["keep.bin"]["mode"].asString(), "0444");
  EXPECT_EQ(byName["docs"]["type"].asString(), "folder");
  EXPECT_FALSE(byName["docs"].isMember("digest"));
  EXPECT_EQ(a["mtime"].asString().back(), 'Z');
  EXPECT_GT(a["mtimeNs"].asInt64(), 0);

  // The table: a header, a rule and a row per item, folders marked by "/".
  RunResult table = zelkdb({"ls", "src", "docs", "--version", "1"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  EXPECT_NE(table.out.find("MODIFIED"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("docs/sub/"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("docs/report.md"), std::string::npos) << table.out;
}

TEST_F(CliBrowse, DiffNamesAddedRemovedAndChangedItemsWithSizes) {
  static const struct {
    int from;
    int to;
    std::vector<std::string> added;
    std::vector<std::string> removed;
    std::vector<std::string> changed;  // "path what,what"
  } kCases[] = {
      {1, 2, {"file added.txt", "file docs/sub/renamed.txt"},
       {"file docs/old.txt", "file gone.txt"},
       {"a.txt size,content,mtime", "keep.bin mode"}},
      {2, 3, {"file docs/sub/deep.txt/inside.md", "file docs/sub/d\xC3\xA4t\xC3\xA4.txt",
              "folder new", "folder new/inner", "file new/inner/x.md"},
       {"file docs/report.md"},
       {"a.txt content,mtime", "docs/sub/deep.txt type"}},
      {3, 3, {}, {}, {}},
  };
  // A path that is a file in one version and a folder in the other counts as changed with "type"
  // alone, while what lies in the new folder is added: docs/sub/deep.txt and its inside.md from 2
  // to 3. A version compared with itself is valid and gives three empty lists.
  for (const auto& c : kCases) {
    const std::string which = std::to_string(c.from) + " to " + std::to_string(c.to);
    const Json::Value d =
        jsonOf({"diff", "src", std::to_string(c.from), std::to_string(c.to)});
    EXPECT_EQ(typedPaths(d["added"]), c.added) << which;
    EXPECT_EQ(typedPaths(d["removed"]), c.removed) << which;
    std::vector<std::string> changed;
    for (const auto& item : d["changed"]) {
      std::string what;
      // Joins the reasons in the order the command gives them, so "size,content,mtime" fixes that
      // order too.
      for (const auto& w : item["what"]) what += (what.empty() ? "" : ",") + w.asString();
      changed.push_back(item["path"].asString() + " " + what);
    }
    EXPECT_EQ(changed, c.changed) << which;
    // Folders count as items: from 2 to 3 the 5 added are three files and the folders new and
    // new/inner.
    EXPECT_EQ(d["summary"]["added"].asInt(), static_cast<int>(c.added.size())) << which;
    EXPECT_EQ(d["summary"]["changed"].asInt(), static_cast<int>(c.changed.size())) << which;
  }

  // Sizes: of the files that came and went, and before and after a change.
  const Json::Value d = jsonOf({"diff", "src", "1", "2"});
  EXPECT_EQ(d["summary"]["addedBytes"].asInt64(),
            std::int64_t{19} + 21);  // added.txt, docs/sub/renamed.txt
  // gone.txt and docs/old.txt. The renamed file's 21 bytes thus appear in both the added and the
  // removed total.
  EXPECT_EQ(d["summary"]["removedBytes"].asInt64(), std::int64_t{21} + 21);
  // Index 0 is a.txt, which sorts before keep.bin.
  EXPECT_EQ(d["changed"][0]["before"]["size"].asInt64(), 6);
  EXPECT_EQ(d["changed"][0]["after"]["size"].asInt64(), 18);

  RunResult text = zelkdb({"diff", "src", "2", "3"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // The 38 bytes are 11 of inside.md, 8 of the umlaut file and 19 of x.md; folders add none. The 9
  // removed are report.md alone: the 15 bytes of the old deep.txt are left out, as its path is
  // listed as changed.
  EXPECT_NE(text.out.find("versions 2 and 3: 5 added (38 B), 1 removed (9 B), 2 changed"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("new/inner/"), std::string::npos) << text.out;
}

TEST_F(CliBrowse, FindListsTheVersionsThatHoldAMatchingPath) {
  static const struct {
    const char* pattern;
    std::vector<std::string> expected;  // "path: versions"
  } kCases[] = {
      {"gone.txt", {"gone.txt: 1"}},
      {"renamed.txt", {"docs/sub/renamed.txt: 2 3"}},
      {"*.md", {"docs/report.md: 1 2", "docs/sub/deep.txt/inside.md: 3", "new/inner/x.md: 3"}},
      {"docs/**/*.txt",
       {"docs/old.txt: 1", "docs/sub/deep.txt: 1 2 3", "docs/sub/d\xC3\xA4t\xC3\xA4.txt: 3",
        "docs/sub/renamed.txt: 2 3"}},
      {"d?t?.txt", {"docs/sub/d\xC3\xA4t\xC3\xA4.txt: 3"}},  // ? is a character, not a byte
      {"docs/*.txt", {"docs/old.txt: 1"}},
      {"inner", {"new/inner: 3"}},
      {"no-such-*", {}},
  };
  for (const auto& c : kCases) {
    const Json::Value found = jsonOf({"find", "src", c.pattern});
    std::vector<std::string> got;
    for (const auto& match : found) {
      const std::string path = match["path"].asString();
      const std::string v = std::to_string(match["version"].asInt());
      // Folds the matches, one per path and version, into a line per path: 1, 2 and 3 of deep.txt
      // become "docs/sub/deep.txt: 1 2 3". This works only while matches of one path are adjacent
      // and ascend by version; any other order fails the comparison. The colon keeps a path from
      // being taken for a longer one that begins with it.
      if (!got.empty() && got.back().rfind(path + ":", 0) == 0) {
        got.back() += " " + v;
      } else {
        got.push_back(path + ": " + v);
      }
    }
    EXPECT_EQ(got, c.expected) << c.pattern;
  }

  // Size and time per version.
  const Json::Value a = jsonOf({"find", "src", "a.txt"});
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0]["size"].asInt64(), 6);
  EXPECT_EQ(a[1]["size"].asInt64(), 18);
  EXPECT_EQ(a[2]["size"].asInt64(), 18);
  EXPECT_NE(a[0]["mtimeNs"].asInt64(), a[2]["mtimeNs"].asInt64());
  // Finding nothing is an answer, not an error: exit 0 and a sentence on standard output, where
  // --json gives an empty array.
  RunResult none = zelkdb({"find", "src", "no-such-*"});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_NE(none.out.find("no version of src holds"), std::string::npos) << none.out;
}

TEST_F(CliBrowse, BadInputGetsAOneLineMessageAndANonZeroExit) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {"ls of an unknown task", {"ls", "nope"}, "no task"},
      {"ls of an unknown version", {"ls", "src", "--version", "9"}, "has no version 9"},
      {"ls of a path not in the version", {"ls", "src", "docs/report.md"}, "has no docs/report.md"},
      {"ls of a path not in an older version", {"ls", "src", "new", "--version", "2"}, "has no new"},
      {"ls above the root", {"ls", "src", "../etc"}, "must not hold"},
      {"diff of an unknown task", {"diff", "nope", "1", "2"}, "no task"},
      {"diff to an unknown version", {"diff", "src", "1", "9"}, "has no version 9"},
      {"diff from an unknown version", {"diff", "src", "7", "1"}, "has no version 7"},
      {"find of an unknown task", {"find", "nope", "*"}, "no task"},
      {"find of an empty pattern", {"find", "src", ""}, "must not be empty"},
  };
  // Paths are looked up in the version asked for, not in the task as a whole: docs/report.md is
  // refused although versions 1 and 2 have it, and new is refused in version 2 although version 3
  // has it.
  for (const auto& c : kCases) {
    RunResult r = zelkdb(c.args);
    EXPECT_NE(r.exitCode, 0) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    // The first line break must be the last character. Empty output would pass here, since npos
    // equals size() - 1 wrapped around, but the message check above fails on it.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << c.name << ": " << r.out;
  }
  for (const char* command : {"ls", "diff", "find"}) {
    // Run with nothing but the command and --help, so help has to work without a task or a
    // database folder.
    RunResult help = box_.run({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_NE(help.out.find("--db"), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace zelkdb::cli::testing
