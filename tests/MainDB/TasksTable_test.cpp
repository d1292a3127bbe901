// The tasks table's row readers on files written by older versions.
#include "ZELKDB/MainDB/TasksTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ZELKDB/sqlite/DbConnection.h"
#include "support/TasksRawSql.h"
#include "support/TempDir.h"

namespace zelkdb {
namespace {

// gtest builds a new fixture for each test, and with it a new TempDir, so no row carries over
// between tests. table_ works through a raw pointer to the connection that connection_ owns. Being
// declared last, table_ is destroyed first, while that connection still exists.
class TasksTableTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_.file("main.db"); }
  // When create() gives null the table is not touched and the result is false. A test that needs
  // an older file must write it before this call.
  bool attach() {
    connection_ = DbConnection::create(path());
    return connection_ != nullptr && table_.attach("tasks", connection_.get());
  }
  testing::TempDir dir_;
  std::unique_ptr<DbConnection> connection_;
  TasksTable table_;
};

// An older file lacked the counters and encrypt; they are appended after the
// other columns, so the readers must not rely on the positions of a fresh file.
TEST_F(TasksTableTest, ReadsByNameInAnOlderColumnLayout) {
  // This runs before attach(), which then meets a tasks table without encrypt and lastfilecount.
  // The insert names eight columns; the rest take their defaults.
  ASSERT_TRUE(testing::rawExec(
      path(),
      "create table tasks(uid varchar(65) not null, type int default '0', name varchar(100) "
      "not null, displayname varchar(100) not null, createtime integer default '0', "
      "lastexectime integer default '0', laststarttime integer default '0', lastrestime "
      "integer default '0', lastresexectime integer default '0', datasize long long default "
      "'0', cloudtype int default '0', clouduid varchar(260) default '', location varchar(512) "
      "default '', strategysize int default '0', strategy blob, schedulesize int default '0', "
      "schedule blob, taskPathFromCloud varchar(512) default '', isvalid int default '1', "
      "isneedretry int default '0', pcid varchar(100) not null, hostname varchar(100) not "
      "null, file integer default '0', bversion integer default '-1', status integer default "
      "'0', stoptype integer default '0', udata integer default '0', enable int default '0', "
      "progress varchar(1024) default '', isneeddb int default '0', rversion int default '0', "
      "PRIMARY KEY(uid));"
      "insert into tasks(uid,name,displayname,pcid,hostname,progress,rversion,bversion) "
      "values('old','n','d','p','h','[3] x',5,2);"));
  ASSERT_TRUE(attach());
  // encrypt is one of the appended columns, so this write succeeds only if attach() has added it.
  ASSERT_TRUE(table_.setTaskEncrypt("old", "enc"));

  _tag_ZELK_TASKLIST_INFO row{};
  ASSERT_TRUE(table_.getTaskRow("old", &row));
  EXPECT_EQ(row.progress, "[3] x");
  EXPECT_EQ(row.encrypt, "enc");
  EXPECT_EQ(row.rversion, 5);
  EXPECT_EQ(row.bversion, 2);
  EXPECT_EQ(row.lastfilecount, 0);
}

TEST_F(TasksTableTest, NullVersionsReadAsTheirDefaults) {
  ASSERT_TRUE(attach());
  // Here attach() goes first, because the insert needs the table it makes.
  ASSERT_TRUE(testing::rawExec(
      path(),
      "insert into tasks(uid,name,displayname,pcid,hostname,bversion,rversion) "
      "values('n','','','','',NULL,NULL)"));
  _tag_ZELK_TASKLIST_INFO row{};
  ASSERT_TRUE(table_.getTaskRow("n", &row));
  // The same NULL bversion reads as 0 through getTaskRow but as -1 through listTaskRows below, so
  // the two readers are not interchangeable.
  EXPECT_EQ(row.bversion, 0);
  EXPECT_EQ(row.rversion, -1);

  std::vector<_tag_ZELK_TASKLIST_INFO> rows;
  ASSERT_TRUE(table_.listTaskRows(&rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].bversion, -1);

  int rversion = 0;
  // Starts as true so that the false below shows the call wrote it.
  bool isNeedDb = true;
  EXPECT_EQ(table_.getRestoreParam("n", &rversion, &isNeedDb), 0u);
  EXPECT_EQ(rversion, -1);
  EXPECT_FALSE(isNeedDb);
}

TEST_F(TasksTableTest, EnsureRowCannotMakeARowWithoutNames) {
  ASSERT_TRUE(attach());
  // With nothing but a uid to store, the call must report failure and leave no partial row behind.
  EXPECT_FALSE(table_.ensureTaskRow("bare"));
  EXPECT_FALSE(table_.taskRowExists("bare"));
}

}  // namespace
}  // namespace zelkdb
