// Tasks that cannot be confused: two sources whose folders share a name
// become two tasks (the default name made unique, a given name refused),
// a task goes only into the store that holds its versions, a store holds
// several tasks, and forget and prune of one task leave the other's
// versions alone.
#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <vector>

#include "CliContext.h"
#include "CliEndToEnd.h"

namespace zelkdb::cli::testing {
namespace {

class CliTaskIdentity : public CliEndToEnd {
 protected:
  RunResult backupOf(const std::string& source, const std::string& store,
                     std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"backup", source, store, "-q", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return zelkdb(args);
  }
  // The newest version of task restored from store alone.
  std::map<std::string, FileState> restoredFrom(const std::string& store, const std::string& task,
                                                const std::string& tag) const {
    const std::string target = box_.at("restored-" + tag);
    RunResult r = box_.run({"restore", task, target, "-q", "--from", store});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return treeState(target);
  }

  std::string a_ = box_.at("a/Documents");
  std::string b_ = box_.at("b/Documents");
  std::string storeA_ = box_.at("storeA");
  std::string storeB_ = box_.at("storeB");
};

TEST_F(CliTaskIdentity, SameNamedSourcesBecomeTwoTasksAndKeepTheirOwnVersions) {
  writeFile(a_ + "/a.txt", "from a\n");
  writeFile(b_ + "/b.txt", "from b\n");
  RunResult first = backupOf(a_, storeA_);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(parseJson(first.out)["task"].asString(), "Documents");

  // A given name that is a task of another source is refused, and the
  // message says how to name a new task.
  RunResult named = backupOf(b_, storeB_, {"--task", "Documents"});
  EXPECT_EQ(named.exitCode, kExitError) << named.out;
  EXPECT_NE(named.err.find("backs up " + a_), std::string::npos) << named.err;
  EXPECT_NE(named.err.find("--task NAME"), std::string::npos) << named.err;

  // The default name is made unique.
  RunResult second = backupOf(b_, storeB_);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(parseJson(second.out)["task"].asString(), "Documents-2");
  EXPECT_EQ(parseJson(second.out)["version"].asInt(), 1);

  // A task goes only into the store that holds its versions: not into one
  // that holds other tasks, nor into a new one.
  for (const std::string& store : {storeB_, box_.at("storeC")}) {
    RunResult elsewhere = backupOf(a_, store);
    EXPECT_EQ(elsewhere.exitCode, kExitError) << store << elsewhere.out;
    EXPECT_NE(elsewhere.err.find("has its versions in " + storeA_), std::string::npos)
        << elsewhere.err;
    EXPECT_NE(elsewhere.err.find("--task NAME"), std::string::npos) << elsewhere.err;
  }

  // A store holds any number of tasks, each with its own versions.
  const std::string other = box_.at("c/Other");
  writeFile(other + "/o.txt", "other\n");
  ASSERT_EQ(backupOf(other, storeB_).exitCode, 0);
  writeFile(a_ + "/a.txt", "from a, twice\n");
  RunResult again = backupOf(a_, storeA_);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(parseJson(again.out)["version"].asInt(), 2);

  // Forget and prune of one task never touch the other's only version.
  RunResult forget = zelkdb({"forget", "Documents", "--keep-last", "1"});
  ASSERT_EQ(forget.exitCode, 0) << forget.err;
  for (const std::string& store : {storeA_, storeB_}) {
    RunResult prune = zelkdb({"prune", store, "--json"});
    ASSERT_EQ(prune.exitCode, 0) << prune.err;
  }
  removeTree(db_);
  EXPECT_EQ(restoredFrom(storeB_, "Documents-2", "b")["b.txt"].bytes, "from b\n");
  EXPECT_EQ(restoredFrom(storeB_, "Other", "other")["o.txt"].bytes, "other\n");
  EXPECT_EQ(restoredFrom(storeA_, "Documents", "a")["a.txt"].bytes, "from a, twice\n");
}

TEST_F(CliTaskIdentity, ANameThatDestGivesToAnotherTaskIsNotReused) {
  writeFile(a_ + "/a.txt", "from a\n");
  writeFile(b_ + "/b.txt", "from b\n");
  ASSERT_EQ(backupOf(a_, storeA_).exitCode, 0);
  // Another machine (its own database folder) backs up its Documents into
  // the same store: DEST's task named Documents is not its task.
  removeTree(db_);
  RunResult named = backupOf(b_, storeA_, {"--task", "Documents"});
  EXPECT_EQ(named.exitCode, kExitError) << named.out;
  EXPECT_NE(named.err.find("holds another task named Documents"), std::string::npos)
      << named.err;
  RunResult unique = backupOf(b_, storeA_);
  ASSERT_EQ(unique.exitCode, 0) << unique.err;
  EXPECT_EQ(parseJson(unique.out)["task"].asString(), "Documents-2");
  removeTree(db_);
  EXPECT_EQ(restoredFrom(storeA_, "Documents", "a")["a.txt"].bytes, "from a\n");
  EXPECT_EQ(restoredFrom(storeA_, "Documents-2", "b")["b.txt"].bytes, "from b\n");
}

}  // namespace
}  // namespace zelkdb::cli::testing
