// A batch that reads before it writes, while another connection to the same
// file (another process, in real life) commits in between.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ZELKDB/sqlite/DbConnection.h"
#include "support/TempDir.h"

namespace zelkdb {
namespace {

TEST(ConcurrentConnectionsTest, ABatchThatReadsFirstStillWritesWhenAnotherConnectionCommits) {
  testing::TempDir dir;
  const std::string path = dir.file("shared.db");
  auto batch = DbConnection::create(path);
  auto other = DbConnection::create(path);
  ASSERT_NE(batch, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(batch->execute("create table t(id integer primary key, v text)"));

  ASSERT_TRUE(batch->beginTransaction());
  // The update-else-insert shape: a read first.
  auto seen = batch->query("select count(*) from t where id = ?", {sqlInt(1)});
  ASSERT_NE(seen, nullptr);

  // The other connection's write waits for the batch (within the busy
  // timeout) instead of slipping in between the batch's read and its write.
  std::atomic<bool> otherWrote{false};
  std::atomic<bool> otherDone{false};
  std::thread writer([&] {
    otherWrote = other->execute("insert into t(v) values('other')");
    otherDone = true;
  });
  // Give the other write every chance to land first.
  for (int i = 0; i < 40 && !otherDone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(otherDone.load());

  EXPECT_TRUE(batch->execute("insert into t(id, v) values(?, 'batch')", {sqlInt(1)}));
  EXPECT_TRUE(batch->commitTransaction(true));
  writer.join();
  EXPECT_TRUE(otherWrote.load());

  auto rows = batch->query("select count(*) from t");
  ASSERT_NE(rows, nullptr);
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->int64(0), 2);
}

}  // namespace
}  // namespace zelkdb
