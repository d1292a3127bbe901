// zelkdb rebuild where it needs Linux: a version with items that failed
// (a FIFO, a dangling link) is rebuilt partial, with the same failed rows,
// error text and state.
#include <gtest/gtest.h>
#include <json/value.h>

#include <sys/stat.h>
#include <unistd.h>

#include "CliContext.h"
#include "CliRebuild.h"

namespace zelkdb::cli::testing {
namespace {

TEST_F(CliRebuild, AVersionWithFailedItemsIsRebuiltWithThem) {
  writeFile(src_ + "/a.txt", "a\n");
  writeFile(src_ + "/sub/b.txt", "b\n");
  ASSERT_EQ(::mkfifo((src_ + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("nowhere", (src_ + "/sub/dangling").c_str()), 0);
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
