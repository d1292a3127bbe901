#include "ZELKDB/sqlite/TableRebuild.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZELKDB/sqlite/DbConnection.h"
#include "support/TempDir.h"

namespace zelkdb {
namespace {

class TableRebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = DbConnection::create(temp_.file("rebuild.db"));
    ASSERT_NE(connection_, nullptr);
  }
  std::string cell(const std::string& sql) {
    std::unique_ptr<QueryResult> rows = connection_->query(sql);
    return rows != nullptr && rows->next() ? rows->text(0) : "<none>";
  }
  // The table's statement and its indexes' statements as SQLite keeps them.
  std::string schemaOf(const std::string& table) {
    return cell("select group_concat(sql, ';') from (select sql from sqlite_master where "
                "tbl_name = '" + table + "' and sql is not null order by type desc, name)");
  }
  testing::TempDir temp_;
  std::unique_ptr<DbConnection> connection_;
};

TEST_F(TableRebuildTest, AffinityFollowsSqlitesRules) {
  struct Case {
    const char* declared;
    ColumnAffinity affinity;
  };
  static const Case kCases[] = {
      {"integer", ColumnAffinity::kInteger},  {"BIGINT", ColumnAffinity::kInteger},
      {"point", ColumnAffinity::kInteger},     // "INT" anywhere, even in POINT
      {"text", ColumnAffinity::kText},        {"varchar(512)", ColumnAffinity::kText},
      {"clob", ColumnAffinity::kText},        {"", ColumnAffinity::kBlob},
      {"blob", ColumnAffinity::kBlob},        {"real", ColumnAffinity::kReal},
      {"double precision", ColumnAffinity::kReal}, {"float", ColumnAffinity::kReal},
      {"floating point", ColumnAffinity::kInteger},
      {"numeric", ColumnAffinity::kNumeric},  {"decimal(10,5)", ColumnAffinity::kNumeric},
      {"string", ColumnAffinity::kNumeric},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(affinityOfDeclaredType(c.declared), c.affinity) << c.declared;
  }
}

// Everything but the retyped column's type survives: other declarations
// (not null, literal defaults), a primary key of two columns, unique,
// partial and descending indexes, the rows in their order with their values.
TEST_F(TableRebuildTest, KeepsEveryOtherDeclarationIndexAndRow) {
  ASSERT_TRUE(connection_->execute(
      "create table t(a integer not null, b integer default 5, c varchar(20) default 'it''s',"
      " d integer, PRIMARY KEY(d, a));"
      "create unique index t_c on t(c);"
      "create index t_part on t(b desc) where b > 1;"
      "insert into t values(1, 2, 'x', 7);"
      "insert into t(a, d) values(2, 8);"
      "insert into t values(3, '007', 'y', 9)"));
  const std::string rowsSql =
      "select group_concat(typeof(a)||a||typeof(b)||b||typeof(c)||c||d, ',') from "
      "(select * from t order by rowid)";
  const std::string rowsBefore = cell(rowsSql);
  ASSERT_TRUE(rebuildWithColumnTypes(connection_.get(), "t", {{"B", "text"}}));
  // Types are taken as SQLite reports them: built-in names in capitals.
  EXPECT_EQ(schemaOf("t"),
            "CREATE TABLE \"t\"(a INTEGER not null,b text default 5,c varchar(20) default "
            "'it''s',d INTEGER,PRIMARY KEY(d,a));"
            "CREATE UNIQUE INDEX t_c on t(c);"
            "CREATE INDEX t_part on t(b desc) where b > 1");
  // b was stored as integers; text affinity stores the same values as text.
  EXPECT_EQ(cell(rowsSql), "integer1text2textx7,integer2text5textit's8,integer3text7texty9");
  EXPECT_NE(rowsBefore, cell(rowsSql));  // only b's storage class changed
  EXPECT_EQ(cell("PRAGMA integrity_check"), "ok");
  // Asked again, the rebuild finds nothing to do: the table stays in place.
  const std::string rootPage = cell("select rootpage from sqlite_master where name = 't'");
  ASSERT_TRUE(rebuildWithColumnTypes(connection_.get(), "t", {{"b", "TEXT"}}));
  EXPECT_EQ(cell("select rootpage from sqlite_master where name = 't'"), rootPage);
  EXPECT_EQ(cell("select count(*) from sqlite_master where name like 't\\_%' escape '\\' and "
                 "type = 'table'"),
            "0");
}

// A step that fails leaves the table exactly as it was: a default that is
// not a plain literal is not written back into a statement, and an index
// that cannot be made again undoes the whole rebuild.
TEST_F(TableRebuildTest, AFailedStepLeavesTheTableAsItWas) {
  ASSERT_TRUE(connection_->execute(
      "create table e(id integer primary key, n integer default (1 + 1));"
      "insert into e values(1, '007');"
      "create table f(id integer primary key, n integer);"
      "create index f_n on f(n);"
      "insert into f values(1, 7), (2, 7)"));
  // f's index is made unique behind the rebuild's back: the copy's rows
  // break it, so making it again fails.
  ASSERT_TRUE(connection_->execute(
      "PRAGMA writable_schema = ON;"
      "update sqlite_master set sql = 'CREATE UNIQUE INDEX f_n on f(n)' where name = 'f_n';"
      "PRAGMA writable_schema = OFF"));
  connection_->closeHandle();
  for (const char* table : {"e", "f"}) {
    SCOPED_TRACE(table);
    const std::string schema = schemaOf(table);
    const std::string rows = cell(std::string("select group_concat(id||typeof(n)||n) from ") + table);
    EXPECT_FALSE(rebuildWithColumnTypes(connection_.get(), table, {{"n", "text"}}));
    EXPECT_EQ(schemaOf(table), schema);
    EXPECT_EQ(cell(std::string("select group_concat(id||typeof(n)||n) from ") + table), rows);
    EXPECT_FALSE(connection_->inTransaction());
  }
}

}  // namespace
}  // namespace zelkdb
