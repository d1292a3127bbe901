// The files table on its own (and its sync twin where the two share a
// stored form): reading tables that older files hold, and the record
// conversions.
#include "ZELKDB/TaskDB/FileTables/FilesTable.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "ZELKDB/TaskDB/FileTables/FilesTable_Sync.h"
#include "ZELKDB/helpers/FilesHelper.h"
#include "ZELKDB/sqlite/DbConnection.h"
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

// sNode and tNode hold cloud identifiers. Tables made now declare them text
// and keep every identifier exactly. Tables made by older versions declared
// them integer and keep that declaration: an identifier that reads as a
// number was stored as that number there. Both are read and searched by the
// identifier as given.
TEST_F(FilesTableTest, CloudIdentifiersAreKeptAsTheirText) {
  // The create statements of older versions.
  const std::string oldColumns =
      "(id integer not null,pid integer not null,type integer not null,code integer,"
      "sDid integer,tDid integer,status integer,time integer,size integer,sNode integer,"
      "tNode integer,sName varchar(512) not null,tName varchar(512) not null,"
      "md5 varchar(512) not null,msg varchar(512) not null,bfid integer,";
  // oldColumns ends in a comma so that each table can add its own tail. Only file_3, the backup
  // form, gets uploadSize; file_4, the sync form, goes straight to the primary key.
  ASSERT_TRUE(connection_->execute("create table file_3" + oldColumns +
                                   "uploadSize varchar(512) not null,PRIMARY KEY(id));"
                                   "create table file_4" + oldColumns + "PRIMARY KEY(id));"));
  struct Identifier {
    const char* given;
    const char* inOldTable;
  };
  // SQLite's integer affinity turns text that reads as a number into that number. "1e3" is exactly
  // 1000 and is stored as an integer, while 12345678901234567890 exceeds the 64-bit maximum of
  // 9223372036854775807, becomes a floating-point value and reads back with 15 significant digits.
  // "node-7" is no number and stays text.
  static const Identifier kIds[] = {
      {"007", "7"},
      {"1e3", "1000"},
      {"12345678901234567890", "1.23456789012346e+19"},
      {"-0", "0"},
      {"node-7", "node-7"},
  };
  struct Kind {
    const char* table;
    bool sync;
    bool old;
  };
  // Both table classes run against a new and an old declaration. file_1 and file_2 do not exist
  // yet, so attach has to create them; file_3 and file_4 were created above, and attach must leave
  // their column types alone.
  static const Kind kKinds[] = {
      {"file_1", false, false}, {"file_2", true, false}, {"file_3", false, true},
      {"file_4", true, true}};
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.table);
    FilesTable backup;
    FilesTable_Sync sync;
    ASSERT_TRUE(k.sync ? sync.attach(k.table, connection_.get())
                       : backup.attach(k.table, connection_.get()));
    auto declared = connection_->query(
        "select group_concat(lower(type), ',') from pragma_table_info(?) where name in "
        "('sNode','tNode')",
        {sqlText(k.table)});
    ASSERT_TRUE(declared != nullptr && declared->next());
    EXPECT_STREQ(declared->text(0), k.old ? "integer,integer" : "text,text");

    int id = 0;
    for (const Identifier& node : kIds) {
      SCOPED_TRACE(node.given);
      // Only the value read back depends on the declaration. The search further down passes
      // node.given in both cases, so in an old table "007" must still find the row that holds 7.
      const std::string expected = k.old ? node.inOldTable : node.given;
      _tag_ZELK_DB_FILE_INFO row;
      row.id = ++id;
      row.sNode = node.given;
      row.tNode = node.given;
      // These are new for each identifier, so an id left from the previous round cannot pass as a
      // match.
      _tag_ZELK_DB_FILE_INFO read;
      _tag_ZELK_DB_FILE_INFO found;
      bool matched = false;
      if (k.sync) {
        ASSERT_TRUE(sync.addFile(row));
        ASSERT_TRUE(sync.getFileById(id, &read));
        ASSERT_TRUE(sync.getFileByTNode(node.given, &found));
        matched = found.id == id;
      } else {
        ASSERT_TRUE(backup.addFile(row));
        ASSERT_TRUE(backup.getFileById(id, &read));
        // The backup form reports a match through a third argument besides its return value, so
        // both that flag and the id are checked. The sync form has no such flag, and the id alone
        // decides.
        ASSERT_TRUE(backup.getFileByTNode(node.given, &found, &matched));
        matched = matched && found.id == id;
      }
      EXPECT_EQ(read.sNode, expected);
      EXPECT_EQ(read.tNode, expected);
      EXPECT_TRUE(matched);
    }
  }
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
