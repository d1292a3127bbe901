// Symbolic links as the browsing commands show them from a version's
// catalog: ls names each link's target, diff a target that changed.
#include <gtest/gtest.h>
#include <json/value.h>

#include <unistd.h>

#include <map>
#include <string>

#include "CliEndToEnd.h"

namespace zelkdb::cli::testing {
namespace {

bool makeLink(const std::string& target, const std::string& path) {
  (void)::unlink(path.c_str());
  return ::symlink(target.c_str(), path.c_str()) == 0;
}

TEST_F(CliEndToEnd, LsShowsLinkTargetsAndDiffAChangedOne) {
  writeFile(src_ + "/a.txt", "a\n");
  writeFile(src_ + "/docs/b.txt", "b\n");
  static const struct {
    const char* path;
    const char* target;
  } kLinks[] = {
      {"to-a", "a.txt"},
      {"docs/up", "../a.txt"},
      {"dangling", "nowhere/x"},
      {"to-docs", "docs"},
      {"absolute", "/etc/hostname"},
  };
  for (const auto& link : kLinks) ASSERT_TRUE(makeLink(link.target, src_ + "/" + link.path));
  ASSERT_EQ(backup().exitCode, 0);

  RunResult listed = zelkdb({"ls", "src", "--recursive", "--json"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::map<std::string, Json::Value> byPath;
  for (const auto& item : parseJson(listed.out)) byPath[item["path"].asString()] = item;
  for (const auto& link : kLinks) {
    ASSERT_EQ(byPath.count(link.path), 1u) << link.path;
    EXPECT_EQ(byPath[link.path]["type"].asString(), "symlink") << link.path;
    EXPECT_EQ(byPath[link.path]["target"].asString(), link.target) << link.path;
  }
  EXPECT_FALSE(byPath["a.txt"].isMember("target"));
  RunResult table = zelkdb({"ls", "src"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  EXPECT_NE(table.out.find("to-a -> a.txt"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("dangling -> nowhere/x"), std::string::npos) << table.out;

  ASSERT_TRUE(makeLink("docs/b.txt", src_ + "/to-a"));
  ASSERT_EQ(backup().exitCode, 0);
  RunResult diff = zelkdb({"diff", "src", "1", "2", "--json"});
  ASSERT_EQ(diff.exitCode, 0) << diff.err;
  const Json::Value changed = parseJson(diff.out)["changed"];
  ASSERT_EQ(changed.size(), 1u) << diff.out;
  EXPECT_EQ(changed[0]["path"].asString(), "to-a");
  EXPECT_EQ(changed[0]["what"][0].asString(), "target") << diff.out;
}

}  // namespace
}  // namespace zelkdb::cli::testing
