// The files table on its own (and its sync twin where the two share a
// stored form): reading tables that older files hold, and the record
// conversions.
#include "ZELKDB/TaskDB/FileTables/FilesTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ZELKDB/TaskDB/FileTables/FilesTable_Sync.h"
#include "ZELKDB/helpers/FilesHelper.h"
#include "ZELKDB/sqlite/DbConnection.h"
#include "support/OlderFilesTables.h"
#include "support/TempDir.h"

namespace zelkdb {
namespace {

// Each test works on a task.db of its own in a fresh temporary folder. Members are destroyed in
// reverse order of declaration, so connection_ ends before temp_; keep them in this order so that
// the folder outlives the open database.
class FilesTableTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes the framework skip the test body, so the tests use connection_
  // without checking it again.
  void SetUp() override {
    connection_ = DbConnection::create(temp_.file("task.db"));
    ASSERT_NE(connection_, nullptr);
  }
  testing::TempDir temp_;
  std::unique_ptr<DbConnection> connection_;
};

// The insert gives its fifteen values by position, so uploadSize '64' sits in the column where the
// fuller layout has msg. Reading by column position would put "64" into msg; the test wants "64"
// in uploadSize, with msg and bfid falling back to an empty string and 0 because the table has no
// such columns.
TEST_F(FilesTableTest, ReadsAnOlderTableWhoseColumnsWereAddedAtTheEnd) {
  // A table of an older file: no bfid, the upload size before msg.
  ASSERT_TRUE(connection_->execute(
      "create table file_4(id integer not null,pid integer not null,type integer not null,"
      "code integer,sDid integer,tDid integer,status integer,time integer,size integer,"
      "sNode integer,tNode integer,sName varchar(512) not null,tName varchar(512) not null,"
      "md5 varchar(512) not null,uploadSize varchar(512) not null,PRIMARY KEY(id));"
      "insert into file_4 values(1,2,0,0,0,0,2,10,100,'s','t','n?x','m','abc','64');"));
  FilesTable table;
  ASSERT_TRUE(table.attach("file_4", connection_.get()));
  std::vector<_tag_ZELK_DB_FILE_INFO> rows;
  FilesTable::RowCollector collector(&rows);
  ASSERT_TRUE(table.listFiles(-1, 0, collector));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].pid, 2);
  EXPECT_EQ(rows[0].status, 2);
  EXPECT_EQ(rows[0].md5, "abc");
  EXPECT_EQ(rows[0].uploadSize, "64");
  EXPECT_EQ(rows[0].msg, "");
  EXPECT_EQ(rows[0].bfid, 0);

  auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
  // The conversion undoes the stored form: '?' in a name becomes an apostrophe again, so "n?x"
  // reads as n'x, and stored status 2 becomes ZELK_TASK_STATE_SUCCESS. The row has size 100 and
  // uploadSize "64", and the record gets 64.
  FilesHelper::rowToFileInfo(rows[0], info.get());
  EXPECT_EQ(info->size, 64);  // the upload size wins
  EXPECT_STREQ(info->sName, L"n'x");
  EXPECT_EQ(info->status, ZELK_TASK_STATE_SUCCESS);
}

// The kinds of files tables: backup and sync version tables, and the restore
// tables "file_0" of both kinds, each made new or found as an older release
// made it. Each kind gets a file of its own (every file has one "file_0").
struct TableKind {
  const char* table;
  bool sync;
  bool older;
};
constexpr TableKind kTableKinds[] = {
    {"file_1", false, false}, {"file_2", true, false}, {"file_0", false, false},
    {"file_3", false, true},  {"file_4", true, true},  {"file_0", false, true},
    {"file_0", true, true},
};

std::string describe(const TableKind& kind) {
  return std::string(kind.table) + (kind.sync ? " sync" : " backup") +
         (kind.older ? " older" : " new");
}

// The table object of a kind: FilesTable (RestoreFilesTable is the same
// class) or FilesTable_Sync, attached to `connection`.
struct AttachedTable {
  FilesTable backup;
  FilesTable_Sync sync;
  bool attach(const TableKind& kind, DbConnection* connection) {
    return kind.sync ? sync.attach(kind.table, connection)
                     : backup.attach(kind.table, connection);
  }
};

std::string declaredNodeTypes(DbConnection* connection, const std::string& table) {
  auto declared = connection->query(
      "select group_concat(lower(type), ',') from pragma_table_info(?) where name in "
      "('sNode','tNode')",
      {sqlText(table)});
  return declared != nullptr && declared->next() ? declared->text(0) : "";
}

int rowsWithTNode(DbConnection* connection, const std::string& table, const std::string& node) {
  auto count =
      connection->query("select count(*) from " + table + " where tNode=?", {sqlText(node)});
  return count != nullptr && count->next() ? static_cast<int>(count->int64(0)) : -1;
}

// sNode and tNode hold cloud identifiers, which are text. Every files table
// keeps them exactly as given, tables older releases made (declared integer)
// too: those are declared text once attached. A look-up by an identifier
// finds its row and no other ("007" is not "7").
TEST_F(FilesTableTest, CloudIdentifiersAreKeptAsTheirText) {
  for (const TableKind& kind : kTableKinds) {
    SCOPED_TRACE(describe(kind));
    auto connection = DbConnection::create(temp_.file(describe(kind) + ".db"));
    ASSERT_NE(connection, nullptr);
    if (kind.older) {
      ASSERT_TRUE(connection->execute(testing::olderFilesTableSql(kind.table, kind.sync)));
    }
    AttachedTable table;
    ASSERT_TRUE(table.attach(kind, connection.get()));
    EXPECT_EQ(declaredNodeTypes(connection.get(), kind.table), "text,text");

    int id = 0;
    for (const testing::MangledIdentifier& node : testing::kMangledIdentifiers) {
      SCOPED_TRACE(node.given);
      _tag_ZELK_DB_FILE_INFO row;
      row.id = ++id;
      row.sNode = node.given;
      row.tNode = node.given;
      _tag_ZELK_DB_FILE_INFO read;
      _tag_ZELK_DB_FILE_INFO found;
      bool matched = false;
      if (kind.sync) {
        ASSERT_TRUE(table.sync.addFile(row));
        ASSERT_TRUE(table.sync.getFileById(id, &read));
        ASSERT_TRUE(table.sync.getFileByTNode(node.given, &found));
        matched = found.id == id;
      } else {
        ASSERT_TRUE(table.backup.addFile(row));
        ASSERT_TRUE(table.backup.getFileById(id, &read));
        ASSERT_TRUE(table.backup.getFileByTNode(node.given, &found, &matched));
        matched = matched && found.id == id;
      }
      EXPECT_EQ(read.sNode, node.given);
      EXPECT_EQ(read.tNode, node.given);
      EXPECT_TRUE(matched);
    }
    // "+7", "007" and "7" are three identifiers.
    _tag_ZELK_DB_FILE_INFO seven;
    seven.id = ++id;
    seven.tNode = "7";
    ASSERT_TRUE(kind.sync ? table.sync.addFile(seven) : table.backup.addFile(seven));
    for (const char* node : {"007", "+7", "7"}) {
      EXPECT_EQ(rowsWithTNode(connection.get(), kind.table, node), 1) << node;
    }
  }
}

// An older table is rebuilt once, when first attached: every row keeps its
// stored values (identifiers the older release turned into numbers read as
// before), every other column its declaration, the table its indexes, and
// the next attach leaves it alone.
TEST_F(FilesTableTest, OlderTablesAreRebuiltOnceKeepingEveryRow) {
  for (const TableKind& kind : kTableKinds) {
    if (!kind.older) continue;
    SCOPED_TRACE(describe(kind));
    auto connection = DbConnection::create(temp_.file(describe(kind) + ".db"));
    ASSERT_NE(connection, nullptr);
    sqlite3* db = connection->rawHandle();
    ASSERT_TRUE(connection->execute(testing::olderFilesTableSql(kind.table, kind.sync)));
    int id = 0;
    for (const testing::MangledIdentifier& node : testing::kMangledIdentifiers) {
      ++id;
      ASSERT_TRUE(testing::insertOlderRow(db, kind.table, kind.sync, id, node.given, id % 3));
    }
    const std::vector<std::string> rowsBefore = testing::storedRows(db, kind.table);
    const std::string otherTypes =
        "select group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' || pk, ',') from "
        "pragma_table_info(?) where name not in ('sNode','tNode')";
    const std::string indexes =
        "select group_concat(name || ':' || sql, ';') from (select name, sql from sqlite_master "
        "where type='index' and tbl_name=? order by name)";
    auto typesBefore = connection->query(otherTypes, {sqlText(kind.table)});
    ASSERT_TRUE(typesBefore != nullptr && typesBefore->next());
    const std::string typesBeforeText = typesBefore->text(0);

    AttachedTable table;
    ASSERT_TRUE(table.attach(kind, connection.get()));
    EXPECT_EQ(declaredNodeTypes(connection.get(), kind.table), "text,text");
    const std::vector<std::string> rowsAfter = testing::storedRows(db, kind.table);
    EXPECT_EQ(rowsAfter, rowsBefore);
    ASSERT_EQ(rowsAfter.size(), std::size(testing::kMangledIdentifiers));
    id = 0;
    for (const testing::MangledIdentifier& node : testing::kMangledIdentifiers) {
      _tag_ZELK_DB_FILE_INFO read;
      ASSERT_TRUE(kind.sync ? table.sync.getFileById(++id, &read)
                            : table.backup.getFileById(++id, &read));
      EXPECT_EQ(read.tNode, node.inOlderTable) << node.given;
      EXPECT_EQ(read.sNode, node.inOlderTable) << node.given;
    }
    auto typesAfter = connection->query(otherTypes, {sqlText(kind.table)});
    ASSERT_TRUE(typesAfter != nullptr && typesAfter->next());
    EXPECT_EQ(typesAfter->text(0), typesBeforeText);
    // The five indexes of the older table, as they were, and no others.
    auto made = connection->query(indexes, {sqlText(kind.table)});
    ASSERT_TRUE(made != nullptr && made->next());
    const std::string indexesAfter = made->text(0);
    for (const char* name : {"pssIndex", "statusIndex", "ptsIndex", "pidCodeIndex", "tNodeIndex"}) {
      EXPECT_NE(indexesAfter.find(std::string(name) + ":CREATE INDEX"),
                std::string::npos)
          << name << " in " << indexesAfter;
    }
    EXPECT_EQ(std::count(indexesAfter.begin(), indexesAfter.end(), ';'), 4) << indexesAfter;
    auto integrity = connection->query("PRAGMA integrity_check");
    ASSERT_TRUE(integrity != nullptr && integrity->next());
    EXPECT_STREQ(integrity->text(0), "ok");
    // The id is still the row's key (the rowid), and the next attach does
    // not rebuild: the table stays where it is in the file.
    auto keyed = connection->query("select count(*) from " + std::string(kind.table) +
                                   " where id = rowid");
    ASSERT_TRUE(keyed != nullptr && keyed->next());
    EXPECT_EQ(keyed->int64(0), static_cast<std::int64_t>(rowsAfter.size()));
    const std::string rootPage = "select rootpage from sqlite_master where name=?";
    auto before = connection->query(rootPage, {sqlText(kind.table)});
    ASSERT_TRUE(before != nullptr && before->next());
    const std::int64_t page = before->int64(0);
    AttachedTable again;
    ASSERT_TRUE(again.attach(kind, connection.get()));
    auto after = connection->query(rootPage, {sqlText(kind.table)});
    ASSERT_TRUE(after != nullptr && after->next());
    EXPECT_EQ(after->int64(0), page);
  }
}

// Attached inside a batch of the connection, the rebuild is part of it: a
// batch rolled back takes the rebuild with it, and the table object makes it
// again when it is handed out next.
TEST_F(FilesTableTest, RebuildInsideABatchFollowsTheBatch) {
  ASSERT_TRUE(connection_->execute(testing::olderFilesTableSql("file_5", false)));
  ASSERT_TRUE(testing::insertOlderRow(connection_->rawHandle(), "file_5", false, 1, "007"));
  ASSERT_TRUE(connection_->beginTransaction());
  FilesTable table;
  ASSERT_TRUE(table.attach("file_5", connection_.get()));
  EXPECT_EQ(declaredNodeTypes(connection_.get(), "file_5"), "text,text");
  // The batch ends without its commit (SQLite undid it, as after a full
  // disk): the commit then fails and counts the roll-back.
  ASSERT_TRUE(connection_->execute("ROLLBACK"));
  EXPECT_FALSE(connection_->commitTransaction(true));
  EXPECT_EQ(declaredNodeTypes(connection_.get(), "file_5"), "integer,integer");
  ASSERT_TRUE(table.recreateAfterRollback());
  EXPECT_EQ(declaredNodeTypes(connection_.get(), "file_5"), "text,text");
  EXPECT_EQ(testing::storedRows(connection_->rawHandle(), "file_5").size(), 1u);
}

TEST_F(FilesTableTest, RecordConversionsCutAndEncode) {
  auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
  info->status = ZELK_TASK_STATE_FAILED;
  // Indexes 0 to 765 hold 'a' and index 766 holds 'b', so no terminator stands in the first 767
  // characters. The conversion has to stop at 766 by itself, which drops the 'b'.
  std::wmemset(info->sName2, L'a', 766);  // unterminated, full length
  info->sName2[766] = L'b';
  // sName2 is filled as well and takes precedence, so this text must not reach the row.
  std::wcsncpy(info->sName, L"ignored", 766);
  std::wcsncpy(info->tNode, L"x'y", 766);
  // All 65 characters are 'f' with no terminator, and the row must get the first 64.
  std::wmemset(info->md5, L'f', 65);  // unterminated
  const _tag_ZELK_DB_FILE_INFO row = FilesHelper::fileInfoToRow(*info);
  EXPECT_EQ(row.status, 4);
  EXPECT_EQ(row.sName, std::string(766, 'a'));
  EXPECT_EQ(row.tNode, "x?y");
  EXPECT_EQ(row.md5, std::string(64, 'f'));
  EXPECT_EQ(row.msg, "");
  EXPECT_EQ(row.uploadSize, "");

  auto back = std::make_unique<_tag_ZELK_FILE_INFO>();
  FilesHelper::rowToFileInfo(row, back.get());
  // The one stored name fills both sName and sName2, each cut to 766 characters and terminated.
  // The status makes the round trip too: FAILED is stored as 4 and comes back as FAILED.
  EXPECT_EQ(std::wcslen(back->sName), 766u);
  EXPECT_EQ(std::wcslen(back->sName2), 766u);
  EXPECT_STREQ(back->tNode, L"x'y");
  EXPECT_EQ(back->status, ZELK_TASK_STATE_FAILED);
}

// The name mixes two-byte characters, an apostrophe and a character beyond the 16-bit range, which
// takes two wchar_t units on Windows and one on Linux. It is set in sName2 and checked in sName
// after passing through a real table.
TEST_F(FilesTableTest, NonAsciiNamesRoundTrip) {
  FilesTable table;
  ASSERT_TRUE(table.attach("file_-2", connection_.get()));
  auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
  info->id = 3;
  std::wcsncpy(info->sName2, L"Gr\u00fc\u00dfe l'\u00e9t\u00e9 \U0001F600", 766);
  ASSERT_TRUE(table.addFile(FilesHelper::fileInfoToRow(*info)));
  _tag_ZELK_DB_FILE_INFO row{};
  ASSERT_TRUE(table.getFileById(3, &row));
  auto back = std::make_unique<_tag_ZELK_FILE_INFO>();
  FilesHelper::rowToFileInfo(row, back.get());
  EXPECT_STREQ(back->sName, L"Gr\u00fc\u00dfe l'\u00e9t\u00e9 \U0001F600");
  // An id without a row is reported as false, just as a failed insert is.
  EXPECT_FALSE(table.getFileById(4, &row));
  EXPECT_FALSE(table.addFile(FilesHelper::fileInfoToRow(*info)));  // duplicate id
}

}  // namespace
}  // namespace zelkdb
