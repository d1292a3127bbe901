// zelkdb rebuild where it needs Linux: versions with items of the kinds
// without content (a FIFO, a dangling link) and a file that changed while
// it was read are rebuilt partial, with the same rows, error text and state.
#include <gtest/gtest.h>
#include <json/value.h>

#include <sys/stat.h>
#include <unistd.h>

#include "CliContext.h"
#include "CliRebuild.h"

namespace zelkdb::cli::testing {
namespace {

TEST_F(CliRebuild, PartialVersionsWithItemsOfEveryKindAreRebuiltAsTheyWere) {
  writeFile(src_ + "/a.txt", "a\n");
  writeFile(src_ + "/sub/b.txt", "b\n");
  ASSERT_EQ(::mkfifo((src_ + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("nowhere", (src_ + "/sub/dangling").c_str()), 0);
  // Every read of a.txt sees it change: it is stored as read and marked.
  ScopedTestHook writer("ZELKDB_TEST_APPEND_DURING_READ", "a.txt");
  RunResult first = backup();
  ASSERT_EQ(first.exitCode, kExitItemsFailed) << first.out << first.err;
  ASSERT_EQ(::unlink((src_ + "/pipe").c_str()), 0);
  RunResult second = backup();
  ASSERT_EQ(second.exitCode, kExitItemsFailed) << second.out << second.err;
  const Shown before = shown(2);
  removeTree(db_);
  EXPECT_TRUE(rebuild()["rebuilt"].asBool());
  const Shown after = shown(2);
  EXPECT_EQ(after.status, before.status);
  for (int v = 1; v <= 2; ++v) {
    EXPECT_EQ(after.files.at(v), before.files.at(v)) << "files of version " << v;
    EXPECT_EQ(after.errors.at(v), before.errors.at(v)) << "errors of version " << v;
  }
  EXPECT_EQ(after.diffs.at(2), before.diffs.at(2));
}

}  // namespace
}  // namespace zelkdb::cli::testing
