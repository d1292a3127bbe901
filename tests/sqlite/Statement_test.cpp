/*
 * Tests the statement wrapper on a real connection: preparing, binding, stepping, reading columns
 * and moving ownership. A statement is prepared, given exactly as many values as it has
 * placeholders, then stepped until step() returns false, after which succeeded() tells a normal
 * end from an error. The last test lets several threads use one connection at the same time.
 */
#include "ZELKDB/sqlite/Statement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZELKDB/sqlite/DbConnection.h"
#include "ZELKDB/sqlite/QueryResult.h"
#include "support/TempDir.h"

namespace zelkdb {
namespace {

class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = DbConnection::create(dir_.file("statement.db"));
    ASSERT_NE(db_, nullptr);
    // Column v has no declared type, so SQLite stores each value in the type it was bound with and
    // typeof can reveal that type.
    ASSERT_TRUE(db_->execute("create table t(k integer, v)"));
  }

  testing::TempDir dir_;
  // Declared after the folder, so it is destroyed first and the database is closed before the
  // folder object goes.
  std::unique_ptr<DbConnection> db_;
};

TEST_F(StatementTest, FailedPrepareLeavesAnInertStatement) {
  Statement stmt;
  EXPECT_NE(stmt.prepare(db_->rawHandle(), "select * from missing"), SQLITE_OK);
  EXPECT_FALSE(stmt.valid());
  // After a failed prepare every call must be harmless: actions report false, and column reads
  // give empty text or 0.
  EXPECT_FALSE(stmt.bindAll({sqlInt(1)}));
  EXPECT_FALSE(stmt.step());
  EXPECT_FALSE(stmt.succeeded());
  EXPECT_FALSE(stmt.run());
  EXPECT_EQ(stmt.columnCount(), 0);
  EXPECT_EQ(stmt.text(0), "");
  EXPECT_EQ(stmt.int64(0), 0);
  QueryResult result;
  EXPECT_FALSE(stmt.collect(&result));
  EXPECT_EQ(stmt.prepare(nullptr, "select 1"), SQLITE_MISUSE);
}

TEST_F(StatementTest, StepLoopTellsEndFromError) {
  Statement stmt;
  ASSERT_EQ(stmt.prepare(db_->rawHandle(), "select 1 union all select 2"), SQLITE_OK);
  int rows = 0;
  while (stmt.step()) ++rows;
  EXPECT_EQ(rows, 2);
  EXPECT_TRUE(stmt.succeeded());

  // A runtime error ends the loop too, but not as success.
  ASSERT_EQ(stmt.prepare(db_->rawHandle(), "select abs(-9223372036854775807 - 1)"), SQLITE_OK);
  // The statement compiles, but the smallest 64-bit integer has no positive counterpart, so abs()
  // overflows while stepping. It is written as a subtraction because SQLite would read the literal
  // 9223372036854775808 as a real number.
  while (stmt.step()) {
  }
  EXPECT_FALSE(stmt.succeeded());
  EXPECT_EQ(stmt.lastCode(), SQLITE_ERROR);
}

TEST_F(StatementTest, BindsEveryValueKind) {
  // Begins with a zero byte, so treating the blob as a C string would lose all of it.
  const unsigned char bytes[] = {0, 1, 2, 0xff};
  const std::string_view nullView;  // null data: binds '' rather than NULL
  static const char* const kTypes[] = {"null", "integer", "real", "text", "text", "blob", "blob"};
  const SqlValues values = {SqlNull{},     sqlInt(-5),  2.5, sqlText("x"), nullView,
                            sqlBlob(bytes, 4), sqlBlob(nullptr, 0)};
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_TRUE(db_->execute("insert into t values(?, ?)",
                             {sqlInt(static_cast<std::int64_t>(i)), values[i]}))
        << i;
  }
  Statement stmt;
  ASSERT_EQ(stmt.prepare(db_->rawHandle(), "select typeof(v), v from t order by k"), SQLITE_OK);
  for (const char* type : kTypes) {
    ASSERT_TRUE(stmt.step()) << type;
    EXPECT_EQ(stmt.text(0), type);
  }
  EXPECT_FALSE(stmt.step());
  EXPECT_TRUE(stmt.succeeded());

  // Keys are the indexes into values, and index 5 is the four-byte blob.
  ASSERT_EQ(stmt.prepare(db_->rawHandle(), "select v from t where k = 5"), SQLITE_OK);
  ASSERT_TRUE(stmt.step());
  ASSERT_EQ(stmt.bytes(0), 4);
  EXPECT_EQ(std::memcmp(stmt.blob(0), bytes, 4), 0);
}

TEST_F(StatementTest, BindCountMustMatchPlaceholders) {
  Statement stmt;
  ASSERT_EQ(stmt.prepare(db_->rawHandle(), "insert into t values(?, ?)"), SQLITE_OK);
  // SQLite itself would leave a missing value as NULL, so the wrapper compares the counts and
  // refuses both too few and too many.
  EXPECT_FALSE(stmt.bindAll({sqlInt(1)}));
  EXPECT_FALSE(stmt.bindAll({sqlInt(1), sqlInt(2), sqlInt(3)}));
  EXPECT_TRUE(stmt.bindAll({sqlInt(1), sqlInt(2)}));
  EXPECT_FALSE(db_->execute("insert into t values(?, ?)", {sqlInt(1)}));
}

TEST_F(StatementTest, PreparesWideText) {
  Statement stmt;
  ASSERT_EQ(stmt.prepare16(db_->rawHandle(), u"select '\u4e2d' || ?"), SQLITE_OK);
  ASSERT_TRUE(stmt.bindAll({sqlText("x")}));
  ASSERT_TRUE(stmt.step());
  // The SQL goes in as UTF-16, but text is read back as UTF-8.
  EXPECT_EQ(stmt.text(0), "\xe4\xb8\xad" "x");
}

TEST_F(StatementTest, MovedStatementKeepsOwnership) {
  Statement first;
  ASSERT_EQ(first.prepare(db_->rawHandle(), "select 7"), SQLITE_OK);
  Statement second(std::move(first));
  EXPECT_FALSE(first.valid());
  ASSERT_TRUE(second.step());
  EXPECT_EQ(second.int32(0), 7);
  // Moving back into the emptied object covers move assignment as well as the move constructor
  // above.
  first = std::move(second);
  EXPECT_TRUE(first.valid());
}

// Several threads share one connection, as the library's callers do: cached
// inserts and selects, some inside the connection's transaction.
TEST_F(StatementTest, ThreadsShareOneConnection) {
  constexpr int kThreads = 4;
  constexpr int kRowsPerThread = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &failures] {
      for (int i = 0; i < kRowsPerThread; ++i) {
        // Threads 0 and 2 open a transaction at rows 0, 50, 100 and 150. It belongs to the
        // connection, so statements of other threads may fall inside it, and a begin or commit
        // that finds another thread was first still has to succeed.
        const bool grouped = t % 2 == 0 && i % 50 == 0;
        if (grouped && !db_->beginTransaction()) ++failures;
        const std::string value = "thread " + std::to_string(t) + "'s row";
        if (!db_->execute("insert into t values(?, ?)", {sqlInt(t), sqlText(value)})) ++failures;
        std::unique_ptr<QueryResult> rows =
            db_->query("select count(*) from t where k = ?", {sqlInt(t)});
        // Each thread counts only rows with its own key, so after insert i it must see exactly i +
        // 1, whatever the others do.
        if (rows == nullptr || !rows->next() || rows->int64(0) != i + 1) ++failures;
        if (grouped && !db_->commitTransaction(true)) ++failures;
      }
    });
  }
  // Joining first makes sure no thread still uses the counter or the connection during the checks.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  std::unique_ptr<QueryResult> total = db_->query("select count(*) from t");
  ASSERT_NE(total, nullptr);
  ASSERT_TRUE(total->next());
  EXPECT_EQ(total->int64(0), kThreads * kRowsPerThread);
}

}  // namespace
}  // namespace zelkdb
