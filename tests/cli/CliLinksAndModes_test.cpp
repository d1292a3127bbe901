// The item kinds that every system has, through the tool on Linux and on
// Windows alike: read-only files and folders (all that Windows keeps of the
// permission bits), hard links, and symbolic links (and, on Windows,
// junctions) stored as links and never followed.
#include <gtest/gtest.h>

#include <json/value.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CliContext.h"
#include "CliEndToEnd.h"

namespace zelkdb::cli::testing {
namespace {

namespace fs = std::filesystem;

std::string modeText(unsigned int mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

class CliLinksAndModes : public CliEndToEnd {
 protected:
  // The items of a version by path, as `ls --json --recursive` gives them.
  std::map<std::string, Json::Value> listed() const {
    RunResult r = zelkdb({"ls", "src", "--json", "--recursive"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, Json::Value> items;
    for (const auto& item : parseJson(r.out)) items[item["path"].asString()] = item;
    return items;
  }
  RunResult restoreInto(const std::string& target) const {
    return zelkdb({"restore", "src", target, "-q"});
  }
};

TEST_F(CliLinksAndModes, ReadOnlyItemsAreRecordedAndComeBackReadOnlyAlsoOverThemselves) {
  writeFile(src_ + "/ro.txt", "read-only\n");
  writeFile(src_ + "/writable.txt", "writable\n");
  writeFile(src_ + "/ro-folder/inner.txt", "inside a read-only folder\n");
  ASSERT_TRUE(setMode(src_ + "/ro.txt", 0444));
  ASSERT_TRUE(setMode(src_ + "/writable.txt", 0644));
  ASSERT_TRUE(setMode(src_ + "/ro-folder", 0555));
  RunResult b = backup();
  ASSERT_EQ(b.exitCode, 0) << b.out << b.err;

  // Recorded as the system reads the bits: 0444 and 0555 on both systems
  // (Windows: the read-only attribute), a writable file as 0644 on Linux
  // and 0666 on Windows. A folder's read-only attribute reads back only
  // where the file system keeps it (wine's does not: then 0777 on both
  // sides).
  std::map<std::string, Json::Value> items = listed();
  EXPECT_EQ(items["ro.txt"]["mode"].asString(), "0444");
  EXPECT_EQ(items["writable.txt"]["mode"].asString(), modeText(modeOf(src_ + "/writable.txt")));
  EXPECT_EQ(items["ro-folder"]["mode"].asString(), modeText(modeOf(src_ + "/ro-folder")));

  const std::string target = box_.at("restored");
  auto expectAsSource = [&](const std::string& when) {
    for (const char* path : {"ro.txt", "writable.txt", "ro-folder", "ro-folder/inner.txt"}) {
      EXPECT_EQ(modeOf(target + "/" + path), modeOf(src_ + "/" + path)) << when << ": " << path;
    }
    EXPECT_EQ(modeOf(target + "/ro.txt"), 0444u) << when;
    EXPECT_EQ(readFile(target + "/ro.txt"), "read-only\n") << when;
    EXPECT_EQ(readFile(target + "/ro-folder/inner.txt"), "inside a read-only folder\n") << when;
  };
  RunResult first = restoreInto(target);
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  expectAsSource("first restore");

  // Again into the same folder, over the read-only file as it came back
  // and over one changed since (made writable, rewritten, read-only again).
  RunResult again = restoreInto(target);
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  expectAsSource("restored over itself");
  ASSERT_TRUE(setMode(target + "/ro.txt", 0644));
  writeFile(target + "/ro.txt", "changed after the restore\n");
  ASSERT_TRUE(setMode(target + "/ro.txt", 0444));
  RunResult over = restoreInto(target);
  ASSERT_EQ(over.exitCode, 0) << over.out << over.err;
  expectAsSource("restored over a changed read-only file");
}

TEST_F(CliLinksAndModes, HardLinksComeBackAsOneFileWithItsNames) {
  writeFile(src_ + "/first.txt", "two names, one file\n");
  writeFile(src_ + "/docs/alone.txt", "one name\n");
  ASSERT_NO_THROW(fs::create_hard_link(pathOf(src_ + "/first.txt"),
                                       pathOf(src_ + "/docs/second.txt")));
  ASSERT_TRUE(setMode(src_ + "/first.txt", 0444));
  ASSERT_EQ(factsOf(src_ + "/docs/second.txt").links, 2u);
  RunResult b = backup();
  ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
  std::map<std::string, Json::Value> items = listed();
  EXPECT_EQ(items["first.txt"]["type"].asString(), "file");
  EXPECT_EQ(items["docs/second.txt"]["type"].asString(), "hardlink");

  // Twice into one folder: the second restore replaces both names, read-only
  // as they are, and links them again.
  const std::string target = box_.at("restored");
  for (const char* when : {"first restore", "restored over itself"}) {
    RunResult r = zelkdb({"restore", "src", target, "-q"});
    ASSERT_EQ(r.exitCode, 0) << when << ": " << r.out << r.err;
    const FileFacts first = factsOf(target + "/first.txt");
    const FileFacts second = factsOf(target + "/docs/second.txt");
    ASSERT_TRUE(first.exists && second.exists) << when;
    EXPECT_EQ(first.links, 2u) << when;
    EXPECT_EQ(second.fileId, first.fileId) << when;
    EXPECT_EQ(second.mode, 0444u) << when;
    EXPECT_EQ(readFile(target + "/docs/second.txt"), "two names, one file\n") << when;
    EXPECT_EQ(factsOf(target + "/docs/alone.txt").links, 1u) << when;
  }
}

TEST_F(CliLinksAndModes, LinksAreStoredAsLinksNeverFollowedAndMadeAgainWhereAllowed) {
  writeFile(src_ + "/docs/report.md", "the report\n");
  writeFile(src_ + "/docs/deep/notes.txt", "notes\n");
  struct Link {
    const char* path;
    std::string target;
    bool folder;
    bool junction;
  };
  const std::vector<Link> wanted = {
      {"to-file", "docs/report.md", false, false},
      {"to-folder", "docs", true, false},
      {"dangling", "no/such/thing", false, false},
      // A junction holds an absolute folder (Windows only).
      {"junction", src_ + "/docs", true, true},
  };
  // wine 8 answers CreateSymbolicLinkW with success and makes nothing, and
  // refuses to set a junction's reparse data; Windows without developer
  // mode refuses symbolic links; Linux has no junctions. Each link is tried
  // and the test goes on with those the system made.
  std::vector<Link> links;
  for (const Link& link : wanted) {
    const std::string path = src_ + "/" + link.path;
    if (link.junction ? makeJunction(link.target, path) : makeLink(link.target, path, link.folder))
      links.push_back(link);
  }
  if (links.empty()) GTEST_SKIP() << "this system makes neither symbolic links nor junctions";

  RunResult b = backup();
  ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
  EXPECT_EQ(parseJson(b.out)["failed"].asInt(), 0) << b.out;
  std::map<std::string, Json::Value> items = listed();
  for (const Link& link : links) {
    EXPECT_EQ(items[link.path]["type"].asString(), "symlink") << link.path;
  }
  // Never followed: nothing is listed below a link to a folder.
  for (const auto& [path, item] : items) {
    for (const Link& link : links) {
      EXPECT_NE(path.rfind(std::string(link.path) + "/", 0), 0u) << path << " followed a link";
    }
  }

  // A restore makes each link again holding the same text, or, where the
  // system refuses the user links, reports each by its path and fails.
  const std::string target = box_.at("restored");
  RunResult r = zelkdb({"restore", "src", target, "-q"});
  EXPECT_EQ(readFile(target + "/docs/report.md"), "the report\n");
  int refused = 0;
  for (const Link& link : links) {
    const std::optional<std::string> made = linkTargetOf(target + "/" + link.path);
    if (made) {
      EXPECT_EQ(*made, *linkTargetOf(src_ + "/" + link.path)) << link.path;
      continue;
    }
    ++refused;
    EXPECT_TRUE(symbolicLinksMayBeRefused()) << link.path << " not made: " << r.err;
    EXPECT_NE(r.err.find(std::string(link.path) + ": cannot be made"), std::string::npos)
        << r.err;
    EXPECT_FALSE(factsOf(target + "/" + link.path).exists) << link.path;
  }
  EXPECT_EQ(r.exitCode == 0, refused == 0) << r.out << r.err;
  // Nothing was written through a link: the folders the links point to (the
  // restored docs, and the source's for the junction's absolute path) hold
  // their own files only. (Listed there, not from the top: the listing may
  // follow links on Windows.)
  const std::vector<std::string> docs = {"deep/notes.txt", "report.md"};
  EXPECT_EQ(regularFilesBelow(target + "/docs"), docs);
  EXPECT_EQ(regularFilesBelow(src_ + "/docs"), docs);
}

}  // namespace
}  // namespace zelkdb::cli::testing
