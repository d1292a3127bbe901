// Symbolic links as the browsing commands show them from a version's
// catalog: ls names each link's target, diff a target that changed; and a
// restore from the catalog stopped by a signal resumes.
#include <gtest/gtest.h>
#include <json/value.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>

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

// The version's rows hold only the file its run read; the restore table is
// entered from the catalog and a stopped restore continues from it.
TEST_F(CliEndToEnd, AStoppedRestoreOfACatalogResumesByteExact) {
  std::mt19937 rng(77);
  for (int i = 0; i < 120; ++i) {
    writeFile(src_ + "/d" + std::to_string(i % 4) + "/f" + std::to_string(i),
              randomBytes(rng, 60000));
  }
  ASSERT_EQ(backup().exitCode, 0);
  writeFile(src_ + "/d0/f0", "changed\n");
  ASSERT_EQ(backup().exitCode, 0);
  ASSERT_TRUE(execSql(db_ + "/src.db",
                      "DELETE FROM file_2 WHERE sNode <> '/d0/f0';"
                      "DELETE FROM folder_2 WHERE id <> 1;"));

  const std::string target = box_.at("restored");
  const ProcessRef slow = box_.start({"restore", "src", target, "-q", "--jobs", "2",
                                      "--max-rate", "1000000", "--db", db_});
  // About 7 s at that rate: the signal comes with files done and files left.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_EQ(::kill(static_cast<pid_t>(slow), SIGINT), 0);
  ASSERT_EQ(box_.wait(slow), 130) << readFile(box_.at("bg.err"));
  EXPECT_LT(regularFilesBelow(target).size(), 120u) << "the stop came before the end";

  RunResult resumed = zelkdb({"restore", "src", target, "-q", "--json"});
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  const Json::Value summary = parseJson(resumed.out);
  EXPECT_TRUE(summary["resumed"].asBool()) << resumed.out;
  EXPECT_GT(summary["alreadyDone"].asInt(), 0) << resumed.out;
  EXPECT_EQ(summary["files"].asInt(), 120) << resumed.out;
  EXPECT_EQ(treeState(target), treeState(src_));
}

}  // namespace
}  // namespace zelkdb::cli::testing
