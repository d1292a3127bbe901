#include "ZELKDB/sqlite/TableBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZELKDB/sqlite/DbConnection.h"
#include "ZELKDB/sqlite/ResultCodes.h"
#include "support/TempDir.h"

namespace zelkdb {
namespace {

// A table of the usual shape: id, name, size, with an index on name.
class SampleTable : public TableBase {
 public:
  // SQLite makes a single integer primary key an alias of the row id and builds no automatic index
  // for it, so the index on name is the only one the tests expect to find.
  bool createTable() override {
    return createWith("id integer not null,name varchar(260),size integer,PRIMARY KEY(id)",
                      {{"name", "idx_name"}}, "id,name,size");
  }
};

std::vector<std::string> columnsOf(DbConnection* db, const std::string& table) {
  std::vector<std::string> names;
  std::unique_ptr<QueryResult> info = db->query("select name from pragma_table_info(?)",
                                                {sqlText(table)});
  while (info != nullptr && info->next()) names.emplace_back(info->text(0));
  return names;
}

std::vector<std::string> indexesOf(DbConnection* db, const std::string& table) {
  std::vector<std::string> names;
  std::unique_ptr<QueryResult> rows = db->query(
      "select name from sqlite_master where type = 'index' and tbl_name = ? order by name",
      {sqlText(table)});
  while (rows != nullptr && rows->next()) names.emplace_back(rows->text(0));
  return names;
}

std::int64_t countRows(TableHandle* handle, const std::string& condition = "",
                       const SqlValues& binds = {}) {
  std::unique_ptr<QueryResult> rows = handle->select("count(*)", condition, binds);
  // A failed select gives -1, so it cannot pass for a table without rows.
  if (rows == nullptr || !rows->next()) return -1;
  return rows->int64(0);
}

class TableBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = DbConnection::create(dir_.file("tables.db"));
    ASSERT_NE(db_, nullptr);
  }

  // Attaches a sample table with three rows.
  std::unique_ptr<SampleTable> filled(const std::string& name) {
    auto table = std::make_unique<SampleTable>();
    if (!table->attach(name, db_.get())) return nullptr;
    for (int id = 1; id <= 3; ++id) {
      const std::string rowName = "row's " + std::to_string(id);
      // For id 2 the value list is "2,?,10": the numbers are put in as text, while the name is
      // bound because it contains a quote.
      if (!table->handle()->insert("id,name,size", std::to_string(id) + ",?,10",
                                   {sqlText(rowName)})) {
        return nullptr;
      }
    }
    return table;
  }

  testing::TempDir dir_;
  // Destroyed before the folder above it, and after any table a test body created with its raw
  // pointer.
  std::unique_ptr<DbConnection> db_;
};

TEST_F(TableBaseTest, AttachNeedsANameAndAConnection) {
  SampleTable table;
  EXPECT_FALSE(table.attach("", db_.get()));
  // A refused attach leaves no handle, and the later calls on the table then return false. The
  // same object can still be attached properly afterwards.
  EXPECT_EQ(table.handle(), nullptr);
  EXPECT_FALSE(table.attach("t", nullptr));
  EXPECT_EQ(table.handle(), nullptr);
  EXPECT_FALSE(table.dropTable());
  EXPECT_FALSE(table.ensureColumns("id"));

  ASSERT_TRUE(table.attach("t", db_.get()));
  ASSERT_NE(table.handle(), nullptr);
  EXPECT_TRUE(table.handle()->bound());
  EXPECT_EQ(columnsOf(db_.get(), "t"), (std::vector<std::string>{"id", "name", "size"}));
}

// SQLite refuses a drop while another statement of the connection is running
// (another thread's read); dropTable waits for it to end instead of failing.
TEST_F(TableBaseTest, DropWaitsForAStatementRunningOnAnotherThread) {
  auto table = filled("t");
  ASSERT_NE(table, nullptr);
  std::atomic<bool> reading{false};
  std::atomic<bool> dropping{false};
  std::thread reader([&] {
    CachedStatement stmt = db_->prepareCached("select id from t");
    EXPECT_TRUE(stmt.step());  // on its first row: running until the lease ends
    reading = true;
    while (!dropping) std::this_thread::yield();
    // Gives the drop time to meet the running statement (not a measured time).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  while (!reading) std::this_thread::yield();
  // A plain drop fails at once while the read runs.
  EXPECT_EQ(table->handle()->executeWithCode("drop table if exists t"), kCodeLocked);
  dropping = true;
  EXPECT_TRUE(table->dropTable());
  reader.join();
  EXPECT_TRUE(columnsOf(db_.get(), "t").empty());
}

TEST_F(TableBaseTest, DeleteRowsTellsNullFromEmptyCondition) {
  auto table = filled("t");
  ASSERT_NE(table, nullptr);
  TableHandle* handle = table->handle();
  EXPECT_FALSE(handle->deleteRows(""));  // " where ;" is not a statement
  EXPECT_EQ(countRows(handle), 3);
  EXPECT_TRUE(handle->deleteRows("name = ?", {sqlText("row's 2")}));
  EXPECT_EQ(countRows(handle), 2);
  // A null condition deletes every row, while an empty one is refused above. The difference keeps
  // a condition that came out empty by accident from clearing the table.
  EXPECT_TRUE(handle->deleteRows(nullptr));
  EXPECT_EQ(countRows(handle), 0);
}

TEST_F(TableBaseTest, UpdateWithoutConditionUpdatesEveryRow) {
  auto table = filled("t");
  ASSERT_NE(table, nullptr);
  TableHandle* handle = table->handle();
  // All rows start with size 10, so only row 2 becomes 11.
  EXPECT_TRUE(handle->update("size = size + 1", "id = 2"));
  EXPECT_EQ(countRows(handle, "size = 11"), 1);
  // Here an empty condition does mean every row, unlike in deleteRows.
  EXPECT_TRUE(handle->update("size = 5", ""));
  EXPECT_EQ(countRows(handle, "size = 5"), 3);
  // One value list serves both parts: the first value goes to the assignment and the second to the
  // condition.
  EXPECT_EQ(handle->updateWithCode("name = ?", "id = ?", {sqlText("x'); DROP TABLE t;--"),
                                                          sqlInt(1)}),
            kCodeOk);
  EXPECT_EQ(countRows(handle, "name = ?", {sqlText("x'); DROP TABLE t;--")}), 1);
  EXPECT_EQ(handle->updateWithCode("nosuch = 1", ""), kCodeStatementFailed);
}

TEST_F(TableBaseTest, SelectFormsReturnRows) {
  auto table = filled("t");
  ASSERT_NE(table, nullptr);
  TableHandle* handle = table->handle();

  // The condition is placed after "where" as it stands, so it can carry an "order by" too.
  std::unique_ptr<QueryResult> rows = handle->select("id,name", "id > ? order by id", {sqlInt(1)});
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->rowCount(), 2);
  ASSERT_TRUE(rows->next());
  EXPECT_STREQ(rows->text("name"), "row's 2");

  // The values run on from the first select to the second. The rows are id 1 and size 10, which
  // differ, so neither can be dropped as a duplicate.
  rows = handle->selectUnion("id", "id = ?", "size", "id = ?", {sqlInt(1), sqlInt(3)});
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->rowCount(), 2);

  std::unique_ptr<QueryResult> out;
  EXPECT_EQ(handle->selectWithCode("id", "", &out), kCodeOk);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->rowCount(), 3);
  EXPECT_EQ(handle->selectWithCode("nosuch", "", &out), kCodeStatementFailed);
  EXPECT_EQ(handle->select("nosuch", ""), nullptr);
}

TEST_F(TableBaseTest, UnboundHandleFailsWithoutRunning) {
  TableHandle unbound(nullptr, "t");
  std::unique_ptr<QueryResult> out;
  EXPECT_FALSE(unbound.bound());
  EXPECT_FALSE(unbound.execute("select 1"));
  EXPECT_EQ(unbound.query("select 1"), nullptr);
  // Queries and other statements have separate codes for a handle without a connection, and no SQL
  // runs in either case.
  EXPECT_EQ(unbound.queryWithCode("select 1", &out), kCodeTableQueryUnbound);
  EXPECT_EQ(unbound.executeWithCode("select 1"), kCodeTableExecUnbound);
  EXPECT_FALSE(unbound.createTable("a"));
  EXPECT_FALSE(unbound.insert("a", "1"));
  EXPECT_EQ(unbound.selectWithCode("a", "", &out), kCodeTableQueryUnbound);
  EXPECT_EQ(unbound.updateWithCode("a = 1", ""), kCodeTableExecUnbound);
  EXPECT_FALSE(unbound.prepare("select 1").valid());

  TableHandle bound(db_.get(), "t");
  EXPECT_FALSE(bound.execute(""));
  // Empty SQL on a bound handle gives the same code as a missing connection, so the code alone
  // does not tell a caller which of the two it was.
  EXPECT_EQ(bound.queryWithCode("", &out), kCodeTableQueryUnbound);
  EXPECT_EQ(bound.executeWithCode(""), kCodeTableExecUnbound);
}

TEST_F(TableBaseTest, EnsureColumnsAddsOnlyWhatIsMissing) {
  auto table = filled("t");
  ASSERT_NE(table, nullptr);
  // Adding a column rewrites the stored table definition, so an unchanged text shows that nothing
  // was altered.
  const std::string schemaBefore =
      db_->query("select sql from sqlite_master where name = 't'")->cell(1, 0);
  EXPECT_TRUE(table->ensureColumns("id,name,size"));
  EXPECT_EQ(db_->query("select sql from sqlite_master where name = 't'")->cell(1, 0),
            schemaBefore);

  // "sizee" contains the existing name "size", so names have to be compared whole. Columns missing
  // from the list, such as name, are kept.
  EXPECT_TRUE(table->ensureColumns("id,sizee"));
  EXPECT_EQ(columnsOf(db_.get(), "t"), (std::vector<std::string>{"id", "name", "size", "sizee"}));
  std::unique_ptr<QueryResult> type =
      db_->query("select type from pragma_table_info('t') where name = 'sizee'");
  ASSERT_NE(type, nullptr);
  ASSERT_TRUE(type->next());
  EXPECT_STREQ(type->text(0), "");  // added without a declared type

  EXPECT_FALSE(table->ensureColumns("id,,size"));  // an empty piece cannot be added
}

TEST_F(TableBaseTest, EachTableGetsItsIndexEvenWhenTheNameIsTaken) {
  SampleTable first;
  SampleTable second;
  ASSERT_TRUE(first.attach("file_3", db_.get()));
  ASSERT_TRUE(second.attach("file_4", db_.get()));
  // Index names are unique across an SQLite database, not per table. The first table takes the
  // plain name, and the second puts its own name in front instead of going without an index.
  EXPECT_EQ(indexesOf(db_.get(), "file_3"), (std::vector<std::string>{"idx_name"}));
  EXPECT_EQ(indexesOf(db_.get(), "file_4"), (std::vector<std::string>{"file_4_idx_name"}));

  // Attaching again leaves the existing indexes as they are.
  SampleTable again;
  ASSERT_TRUE(again.attach("file_4", db_.get()));
  EXPECT_EQ(indexesOf(db_.get(), "file_4"), (std::vector<std::string>{"file_4_idx_name"}));
}

TEST_F(TableBaseTest, NamesThatAreNotBareIdentifiersWork) {
  // Unquoted, these names would be read as a subtraction, a keyword or a malformed number, and the
  // one with a quote inside also needs that quote doubled.
  static const char* const kNames[] = {"file_-2", "folder_-1", "odd\"name", "group", "2tab"};
  for (const char* name : kNames) {
    SampleTable other;  // owns "idx_name", so the table gets a prefixed index
    // The lengths 7, 9, 8, 5 and 4 all differ, so each round attaches a new plain table.
    ASSERT_TRUE(other.attach(std::string("plain_") + std::to_string(std::strlen(name)),
                             db_.get()));
    auto table = filled(name);
    ASSERT_NE(table, nullptr) << name;
    TableHandle* handle = table->handle();
    EXPECT_EQ(countRows(handle), 3) << name;
    EXPECT_TRUE(handle->update("size = 1", "")) << name;
    EXPECT_TRUE(handle->deleteRows("id = 1")) << name;
    EXPECT_EQ(countRows(handle), 2) << name;
    EXPECT_TRUE(table->ensureColumns("id,extra")) << name;
    // Adding a column must not create a second index.
    EXPECT_EQ(indexesOf(db_.get(), name).size(), 1u) << name;
    EXPECT_TRUE(table->dropTable()) << name;
    // Starts as true, so the false expected below has to come from the probe.
    bool exists = true;
    EXPECT_EQ(tableExists(db_->rawHandle(), name, &exists), kCodeOk);
    EXPECT_FALSE(exists) << name;
  }
}

}  // namespace
}  // namespace zelkdb
