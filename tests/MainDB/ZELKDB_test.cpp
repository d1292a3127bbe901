/*
 * Runs the main database object against real files in temporary folders and checks the results
 * with separate SQL on the same SQLite handle, so a mistake shared by its readers and writers does
 * not hide. The fixture opens a fresh file before each of its tests; the tests that need a failed
 * open, an older file or no file at all stand outside it. Most checks follow one path: write
 * through ZELKDB or raw SQL, read the stored cell or the returned record, then try an absent key.
 * Output variables often start with odd values, which shows whether a call wrote them or left them
 * alone.
 */
#include "ZELKDB/MainDB/ZELKDB.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZELKDB/MainDB/NativeTablesHelper.h"
#include "ZELKDB/sqlite/DbConnection.h"
#include "support/TempDir.h"

namespace zelkdb {
namespace {

// The code these tests expect when clearTable refuses a name and when getMergeClouds is called on
// an object that is not open.
constexpr int kFailed = 20485;

// ---- raw SQLite helpers (the tests look at the file, not through the code) ----

bool execRaw(sqlite3* db, const std::string& sql) {
  // sqlite3_exec runs several statements separated by semicolons and stops at the first error, so
  // one call can create a table and fill it.
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// First column of the first row; nullopt for no row or NULL.
std::optional<std::string> scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  // A query that does not compile also ends as nullopt, so a comparison with a real value fails
  // for a mistyped query too.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return std::nullopt;
  std::optional<std::string> out;
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
    // The text belongs to the statement, so it is copied into the string before sqlite3_finalize
    // frees it.
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  return out;
}

// The filter leaves out SQLite's own tables. One of them, sqlite_sequence, appears as soon as a
// table uses AUTOINCREMENT, as tasks_src_dest does in the migration test, and would otherwise
// break the exact comparison with kMainTables.
std::set<std::string> tableNames(sqlite3* db) {
  std::set<std::string> names;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "select name from sqlite_master where type = 'table' and name not like "
                     "'sqlite_%'",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    names.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  }
  sqlite3_finalize(st);
  return names;
}

// Flattens the whole schema into one text so that two states can be compared with a single string
// test. Sorting by type and name keeps the result independent of the order in which the objects
// were made.
std::string schemaText(sqlite3* db) {
  std::string all;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select type, name, sql from sqlite_master order by type, name", -1,
                     &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int i = 0; i < 3; ++i) {
      const unsigned char* text = sqlite3_column_text(st, i);
      // sql is NULL for the indexes SQLite makes itself for a PRIMARY KEY, so they need a
      // placeholder.
      all += text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
      all += '\n';
    }
  }
  sqlite3_finalize(st);
  return all;
}

// Declared type of a column in lower case (SQLite reports the names of its
// own types in upper case), nullopt when the column does not exist.
std::optional<std::string> columnType(sqlite3* db, const std::string& table,
                                      const std::string& column) {
  sqlite3_stmt* st = nullptr;
  const std::string sql = "pragma table_info(\"" + table + "\")";
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  std::optional<std::string> type;
  while (sqlite3_step(st) == SQLITE_ROW) {
    if (column == reinterpret_cast<const char*>(sqlite3_column_text(st, 1))) {
      const unsigned char* text = sqlite3_column_text(st, 2);
      // A column declared without a type gives an empty string, which stays distinct from the
      // nullopt of a missing column. The migration test relies on that difference.
      std::string lower = text != nullptr ? reinterpret_cast<const char*>(text) : "";
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      type = lower;
    }
  }
  sqlite3_finalize(st);
  return type;
}

// Compared as an exact set, so a table that open() newly creates must be added here, and one that
// it no longer creates must be taken out.
const std::set<std::string> kMainTables = {
    "tasks",          "native_tasks",     "native_users",         "native_clouds",
    "group_clouds",   "native_config",    "tasks_src_dest",       "tasks_created_native",
    "task_updata_time", "backup_setting", "restore_params",
};

// dir_ is declared before db_, so db_ is destroyed first and the database object is gone before
// the folder object is.
class MainDbTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(openDb()); }

  // Builds a new object each time, since open() on an already open one keeps its first file. The
  // path stays the same for the whole test, so closeDb() followed by openDb() reopens the same
  // data.
  bool openDb() {
    db_ = std::make_unique<ZELKDB>();
    return db_->open(path());
  }
  void closeDb() { db_.reset(); }
  std::string path() const { return dir_.file("ZELKDB.db"); }
  // The handle belongs to the connection inside db_. It must be fetched again after closeDb() and
  // openDb(), which is why the tests call raw() at each use.
  sqlite3* raw() const { return db_->connection()->rawHandle(); }

  testing::TempDir dir_;
  std::unique_ptr<ZELKDB> db_;
};

// ---- opening --------------------------------------------------------------------

TEST_F(MainDbTest, FreshDatabaseGetsEveryTable) {
  EXPECT_EQ(tableNames(raw()), kMainTables);
  EXPECT_TRUE(db_->isOpen());
  EXPECT_EQ(db_->path(), path());
  EXPECT_NE(db_->tasks(), nullptr);
  EXPECT_NE(db_->nativeTasks(), nullptr);
  EXPECT_NE(db_->nativeUsers(), nullptr);
  EXPECT_NE(db_->nativeClouds(), nullptr);
  EXPECT_NE(db_->nativeConfig(), nullptr);
  EXPECT_NE(db_->tasksCreatedNative(), nullptr);
  EXPECT_NE(db_->tasksSrcDest(), nullptr);
  EXPECT_NE(db_->restoreParams(), nullptr);
  EXPECT_NE(db_->backupSetting(), nullptr);
  EXPECT_NE(db_->taskUpdataTime(), nullptr);
  // The stored text must match to the letter, including the quoted table name and the two blanks
  // before integer.
  EXPECT_EQ(scalar(raw(), "select sql from sqlite_master where name = 'group_clouds'"),
            "CREATE TABLE 'group_clouds' (group_cloud_id TEXT, group_cloud_name TEXT, cloudids "
            "TEXT, other TEXT, update_time  integer)");
  // The command record has columns of its own in a new file.
  EXPECT_EQ(columnType(raw(), "tasks", "cmdsize"), "integer");
  EXPECT_EQ(columnType(raw(), "tasks", "cmd"), "blob");
}

TEST_F(MainDbTest, OpenTwiceOnOneObjectIsANoOp) {
  // The second open reports success although it ignores the new path; the next line shows that the
  // object still uses its first file.
  EXPECT_TRUE(db_->open(dir_.file("other.db")));
  EXPECT_EQ(db_->path(), path());
}

TEST_F(MainDbTest, ReopeningChangesNothing) {
  // Taken before closing, so that any column or index added by the second open would show up as a
  // difference.
  const std::string before = schemaText(raw());
  closeDb();
  ASSERT_TRUE(openDb());
  EXPECT_EQ(schemaText(raw()), before);
}

TEST(MainDbOpenTest, MissingFolderFailsAndLeavesObjectClosed) {
  testing::TempDir dir;
  ZELKDB db;
  EXPECT_FALSE(db.open(dir.file("no/such/folder/ZELKDB.db")));
  // A failed open must leave nothing half set up: the accessors give null, calls return kFailed
  // and no helper can be made. The same object must still be usable for a later open.
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(db.connection(), nullptr);
  EXPECT_EQ(db.tasks(), nullptr);
  std::vector<MergeCloudInfo> clouds;
  EXPECT_EQ(db.getMergeClouds(clouds), kFailed);
  EXPECT_EQ(makeNativeTablesHelper(&db), nullptr);
  EXPECT_EQ(makeNativeTablesHelper(nullptr), nullptr);
  // A later open with a good path works.
  EXPECT_TRUE(db.open(dir.file("ZELKDB.db")));
}

TEST_F(MainDbTest, HelperCarriesTheNativeTables) {
  const auto helper = makeNativeTablesHelper(db_.get());
  ASSERT_NE(helper, nullptr);
  // These compare pointers: the helper hands out the very table objects of the database, not
  // copies.
  EXPECT_EQ(helper->nativeTasks(), db_->nativeTasks());
  EXPECT_EQ(helper->nativeUsers(), db_->nativeUsers());
  EXPECT_EQ(helper->nativeClouds(), db_->nativeClouds());
  EXPECT_EQ(helper->nativeConfig(), db_->nativeConfig());
  EXPECT_EQ(helper->tasksCreatedNative(), db_->tasksCreatedNative());
  EXPECT_EQ(helper->backupSetting(), db_->backupSetting());
  EXPECT_EQ(helper->restoreParams(), db_->restoreParams());
  EXPECT_EQ(helper->taskUpdataTime(), db_->taskUpdataTime());
}

TEST(MainDbMigrationTest, OlderTablesGetTheirMissingColumns) {
  testing::TempDir dir;
  const std::string path = dir.file("ZELKDB.db");
  {
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &old), SQLITE_OK);
    // Five of the tables exist in a shorter form, and the others are absent. One open() therefore
    // has to add columns to some tables and create the rest, with the row t1 already in place.
    ASSERT_TRUE(execRaw(old,
                        "create table tasks(uid varchar(65) not null, type int default '0', "
                        "name varchar(100) not null, displayname varchar(100) not null, "
                        "pcid varchar(100) not null, hostname varchar(100) not null, "
                        "bversion integer default '-1', rversion int default '0', "
                        "progress varchar(1024) default '', PRIMARY KEY(uid));"
                        "insert into tasks(uid, name, displayname, pcid, hostname) "
                        "values('t1', 'n', 'd', 'p', 'h');"
                        "create table native_users(account varchar(1024) not null, "
                        "token varchar(1024) not null, iscuruser int  not null, "
                        "isautolog int  not null, userid varchar(65) not null, "
                        "cookie varchar(1024) not null, sessionid varchar(1024) not null, "
                        "remberme varchar(1024) not null, PRIMARY KEY(account));"
                        "create table native_clouds(clouduid varchar(260) not null, "
                        "userid varchar(65) not null, PRIMARY KEY(clouduid));"
                        "create table tasks_src_dest(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "uid varchar(65) not null);"
                        "create table 'group_clouds' (group_cloud_id TEXT, "
                        "group_cloud_name TEXT, cloudids TEXT, other TEXT);"));
    // Closed before ZELKDB opens the path, so the old connection holds no lock on the file during
    // the migration.
    sqlite3_close(old);
  }
  ZELKDB db;
  ASSERT_TRUE(db.open(path));
  sqlite3* raw = db.connection()->rawHandle();
  EXPECT_EQ(tableNames(raw), kMainTables);

  struct Case {
    const char* table;
    const char* column;
    const char* type;  // declared type after the start
  };
  // Columns in a table's column list come in untyped (add-missing-columns
  // step); the others get the type of their migration.
  static const Case kCases[] = {
      {"tasks", "lastfilecount", ""},        {"tasks", "lastfiletotalcount", ""},
      {"tasks", "lastfilesize", ""},         {"tasks", "lastfiletotalsize", ""},
      {"tasks", "encrypt", ""},              {"tasks", "cmdsize", "integer"},
      {"tasks", "cmd", "blob"},              {"native_users", "subinfo", "text"},
      {"native_clouds", "destid", ""},       {"native_clouds", "destpath", ""},
      {"native_clouds", "errorcode", ""},    {"tasks_src_dest", "isdestgroup", "blob(0)"},
      {"tasks_src_dest", "original", ""},    {"group_clouds", "update_time", "integer(0)"},
  };
  for (const Case& c : kCases) {
    // An empty expected type means the column must exist with no declared type; a missing column
    // gives nullopt and fails here.
    EXPECT_EQ(columnType(raw, c.table, c.column), c.type) << c.table << "." << c.column;
  }

  // The added counters read as 0 until written.
  std::int64_t counts[4] = {7, 7, 7, 7};
  // All four counters start at 7, so each 0 must come from the call.
  EXPECT_EQ(db.getTaskLastFileCount("t1", counts[0], counts[1], counts[2], counts[3]), 0);
  for (std::int64_t count : counts) EXPECT_EQ(count, 0);
}

// ---- merge clouds ------------------------------------------------------------------

std::optional<std::string> storedMembers(sqlite3* db, const std::string& id) {
  // Reads the cell as stored, without the member parser. The id is pasted between single quotes,
  // so it must not contain one itself.
  return scalar(db, "select cloudids from group_clouds where group_cloud_id = '" + id + "'");
}

TEST_F(MainDbTest, WideMergeCloudRoundTripStoresCompactMemberText) {
  MergeCloudInfoW info{};
  info.update_time = 1700000000123;
  info.group_cloud_name = L"Fotos \u00e9t\u00e9";
  // One member of each flag value, so that a swapped or constant flag would show.
  info.members = {{true, L"c1"}, {false, L"c2"}};
  ASSERT_EQ(db_->setMergeCloudW(L"g1", info), 0);
  // The exact bytes matter: cloudId before isExistData, no blanks, and a newline at the end.
  EXPECT_EQ(storedMembers(raw(), "g1"),
            "[{\"cloudId\":\"c1\",\"isExistData\":true},"
            "{\"cloudId\":\"c2\",\"isExistData\":false}]\n");
  // The column holds an empty text and not NULL, for which scalar() would give nullopt.
  EXPECT_EQ(scalar(raw(), "select other from group_clouds"), "");

  MergeCloudInfoW read{};
  ASSERT_EQ(db_->getMergeCloudW(L"g1", read), 0);
  EXPECT_EQ(read.group_cloud_id, L"g1");
  EXPECT_EQ(read.group_cloud_name, info.group_cloud_name);
  EXPECT_EQ(read.update_time, info.update_time);
  ASSERT_EQ(read.members.size(), 2u);
  EXPECT_TRUE(read.members[0].isExistData);
  EXPECT_EQ(read.members[0].cloudId, L"c1");
  EXPECT_FALSE(read.members[1].isExistData);
  EXPECT_EQ(read.members[1].cloudId, L"c2");

  // An update rewrites name and members but keeps the change time.
  info.members.clear();
  info.update_time = 5;
  ASSERT_EQ(db_->setMergeCloudW(L"g1", info), 0);
  // An empty member list is stored as the JSON word null and not as []. It must read back as an
  // empty list, as the next lines check.
  EXPECT_EQ(storedMembers(raw(), "g1"), "null\n");
  ASSERT_EQ(db_->getMergeCloudW(L"g1", read), 0);
  EXPECT_TRUE(read.members.empty());
  EXPECT_EQ(read.update_time, 1700000000123);
  // The second set changed the existing row instead of adding another.
  EXPECT_EQ(scalar(raw(), "select count(*) from group_clouds"), "1");

  // For an existing row the change time moves only through its own call: the 5 passed to
  // setMergeCloudW above was ignored, while this 42 is stored.
  const std::int64_t changed = 42;
  EXPECT_EQ(db_->setMergeCloudChangeTimeW(L"g1", changed), 0);
  ASSERT_EQ(db_->getMergeCloudW(L"g1", read), 0);
  EXPECT_EQ(read.update_time, 42);
}

TEST_F(MainDbTest, NarrowSetMergeCloudStoresANewRow) {
  MergeCloudInfo info{};
  info.update_time = 99;
  info.group_cloud_name = "group";
  info.members = {{true, "a"}};
  ASSERT_EQ(db_->setMergeCloud("g2", info), 0);
  EXPECT_EQ(storedMembers(raw(), "g2"), "[{\"cloudId\":\"a\",\"isExistData\":true}]\n");

  MergeCloudInfo read{};
  ASSERT_EQ(db_->getMergeCloud("g2", read), 0);
  EXPECT_EQ(read.group_cloud_id, "g2");
  EXPECT_EQ(read.group_cloud_name, "group");
  EXPECT_EQ(read.update_time, 99);
  ASSERT_EQ(read.members.size(), 1u);
  EXPECT_EQ(read.members[0].cloudId, "a");

  // The list form reports no change time.
  std::vector<MergeCloudInfo> all;
  // The row holds 99, as getMergeCloud has just shown, yet the list gives 0. A caller that needs
  // the time must read the group by its id.
  ASSERT_EQ(db_->getMergeClouds(all), 0);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].update_time, 0);
  EXPECT_EQ(all[0].group_cloud_name, "group");
  std::vector<MergeCloudInfoW> allW;
  ASSERT_EQ(db_->getMergeCloudsW(allW), 0);
  ASSERT_EQ(allW.size(), 1u);
  EXPECT_EQ(allW[0].group_cloud_id, L"g2");
  EXPECT_EQ(allW[0].update_time, 0);
}

TEST_F(MainDbTest, MissingMergeCloudLeavesRecordUntouched) {
  MergeCloudInfo info{};
  info.group_cloud_name = "keep";
  // An unknown id has a result code of its own, and the record passed in keeps its contents, so
  // callers must look at the code before using the record.
  EXPECT_EQ(db_->getMergeCloud("absent", info), kCodeNoMergeCloud);
  EXPECT_EQ(info.group_cloud_name, "keep");
  MergeCloudInfoW infoW{};
  infoW.group_cloud_name = L"keep";
  EXPECT_EQ(db_->getMergeCloudW(L"absent", infoW), kCodeNoMergeCloudW);
  EXPECT_EQ(infoW.group_cloud_name, L"keep");
}

TEST(MergeCloudTextTest, ReadingIsLenient) {
  struct Case {
    const char* text;
    std::vector<MergeCloudItem> expected;
  };
  // Text that is not a JSON array gives no members. In an array, elements that are not objects are
  // skipped: [1, "s", {...}] yields one member. A missing or unusable field falls back to false or
  // an empty id, so "yes" reads as false and [1] as "", while the number 1 counts as true.
  const Case kCases[] = {
      {"null\n", {}},
      {"", {}},
      {"not json", {}},
      {"{\"cloudId\":\"a\"}", {}},
      {"[{\"cloudId\":\"a\"}]", {{false, "a"}}},
      {"[{\"isExistData\":true}]", {{true, ""}}},
      {"[ {\"isExistData\" : true , \"cloudId\" : \"x\"} ]", {{true, "x"}}},
      {"[1, \"s\", {\"cloudId\":\"b\",\"isExistData\":1}]", {{true, "b"}}},
      {"[{\"cloudId\":[1],\"isExistData\":\"yes\"}]", {{false, ""}}},
  };
  for (const Case& c : kCases) {
    const std::vector<MergeCloudItem> got = ZELKDB::membersFromText(c.text);
    // Stops the test on a wrong count, because the loop below uses the same index for both lists.
    ASSERT_EQ(got.size(), c.expected.size()) << c.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].isExistData, c.expected[i].isExistData) << c.text;
      EXPECT_EQ(got[i].cloudId, c.expected[i].cloudId) << c.text;
    }
  }
}

TEST_F(MainDbTest, RemovingACloudFromMergeClouds) {
  MergeCloudInfo a{};
  a.group_cloud_name = "A";
  // x appears twice on purpose, which shows how the lookup and the removal treat duplicates.
  a.members = {{true, "x"}, {false, "y"}, {true, "x"}};
  MergeCloudInfo b{};
  b.group_cloud_name = "B";
  b.members = {{true, "y"}};
  ASSERT_EQ(db_->setMergeCloud("ga", a), 0);
  ASSERT_EQ(db_->setMergeCloud("gb", b), 0);

  std::vector<std::string> ids = {"kept"};
  EXPECT_EQ(db_->getMergeCloudIdsOfCloud("x", ids), 0);
  // Results are added after what the vector already holds, and a group is listed once for each
  // matching member. With x twice in ga, the id ga comes back twice.
  EXPECT_EQ(ids, (std::vector<std::string>{"kept", "ga", "ga"}));

  EXPECT_EQ(db_->removeCloudFromMergeClouds("x"), 0);
  // Both x entries are gone, and y keeps its place and its false flag.
  EXPECT_EQ(storedMembers(raw(), "ga"), "[{\"cloudId\":\"y\",\"isExistData\":false}]\n");
  EXPECT_EQ(db_->removeCloudFromMergeClouds("y"), 0);
  // Removing the last member empties the list but keeps the row; deleting the group itself takes
  // the separate calls below.
  EXPECT_EQ(storedMembers(raw(), "ga"), "null\n");
  EXPECT_EQ(storedMembers(raw(), "gb"), "null\n");

  EXPECT_EQ(db_->delMergeCloud("ga"), 0);
  EXPECT_EQ(db_->delMergeCloudW(L"gb"), 0);
  EXPECT_EQ(scalar(raw(), "select count(*) from group_clouds"), "0");
}

// ---- clearing tables ---------------------------------------------------------------

TEST_F(MainDbTest, ClearTableEmptiesOnlyExistingTables) {
  // The second table has a double quote inside its name, written doubled in SQL. Clearing it works
  // only if the name is quoted properly on the way into the statement.
  ASSERT_TRUE(execRaw(raw(),
                      "insert into tasks_created_native(taskuid) values('t');"
                      "create table \"we\"\"ird\"(v); insert into \"we\"\"ird\" values(1);"));
  struct Case {
    const char* name;
    bool wide;
    int expected;
  };
  // Names are given as they are, without SQL quoting. Whatever is not exactly the name of an
  // ordinary table must give kFailed: an unknown name, an empty one, SQLite's own sqlite_master,
  // or a table name with more SQL after it.
  static const Case kCases[] = {
      {"tasks_created_native", false, 0},
      {"we\"ird", true, 0},
      {"no_such_table", false, kFailed},
      {"no_such_table", true, kFailed},
      {"", false, kFailed},
      {"sqlite_master", false, kFailed},
      {"tasks; DROP TABLE native_users;--", false, kFailed},
      {"tasks; DROP TABLE native_users;--", true, kFailed},
      {"tasks\" ; DROP TABLE native_users;--", false, kFailed},
  };
  for (const Case& c : kCases) {
    const int code =
        c.wide ? db_->clearTableW(std::wstring(c.name, c.name + std::string(c.name).size()))
               : db_->clearTable(c.name);
    EXPECT_EQ(code, c.expected) << c.name << (c.wide ? " (wide)" : "");
  }
  EXPECT_EQ(scalar(raw(), "select count(*) from tasks_created_native"), "0");
  EXPECT_EQ(scalar(raw(), "select count(*) from \"we\"\"ird\""), "0");
  // Once the test's own table is taken out, the full set must remain, which shows that no DROP
  // inside a name was carried out.
  std::set<std::string> names = tableNames(raw());
  names.erase("we\"ird");
  EXPECT_EQ(names, kMainTables);
}

TEST_F(MainDbTest, ClearTableFindsTheTableInAnyLetterCase) {
  MergeCloudInfo info{};
  info.members = {{true, "a"}};
  ASSERT_TRUE(execRaw(raw(), "create table \"Mixed\"\"Case\"(v); insert into \"Mixed\"\"Case\" "
                             "values(1);"));
  struct Case {
    const char* name;
    bool wide;
    const char* table;  // as stored
  };
  // name is what the caller passes; table is the same name in stored case, already quoted for use
  // in SQL. MIXED"CASE, for example, must reach the table declared as "Mixed""Case".
  static const Case kCases[] = {
      {"GROUP_CLOUDS", true, "group_clouds"},
      {"Group_Clouds", false, "group_clouds"},
      {"MIXED\"CASE", true, "\"Mixed\"\"Case\""},
      {"mixed\"case", false, "\"Mixed\"\"Case\""},
  };
  for (const Case& c : kCases) {
    // Both tables get a row again before each case, so a count of 0 afterwards can only come from
    // this case's clear.
    ASSERT_EQ(db_->setMergeCloud("g", info), 0);
    ASSERT_TRUE(execRaw(raw(), "insert into \"Mixed\"\"Case\" values(2);"));
    const int code =
        c.wide ? db_->clearTableW(std::wstring(c.name, c.name + std::string(c.name).size()))
               : db_->clearTable(c.name);
    EXPECT_EQ(code, 0) << c.name;
    EXPECT_EQ(scalar(raw(), std::string("select count(*) from ") + c.table), "0") << c.name;
  }
}

TEST_F(MainDbTest, ClearMergeCloudsBothForms) {
  MergeCloudInfo info{};
  info.members = {{true, "a"}};
  // The row is written again in each round; otherwise the wide call would find an empty table and
  // prove nothing.
  for (int wide = 0; wide < 2; ++wide) {
    ASSERT_EQ(db_->setMergeCloud("g", info), 0);
    EXPECT_EQ(wide != 0 ? db_->clearMergeCloudsW() : db_->clearMergeClouds(), 0);
    EXPECT_EQ(scalar(raw(), "select count(*) from group_clouds"), "0");
  }
}

// ---- direct task, cloud and user operations ----------------------------------------

TEST_F(MainDbTest, TaskVersionAndErrorNumberFromProgress) {
  struct Case {
    const char* progress;  // null = NULL cell
    int expected;
  };
  // The number is read between the brackets: leading blanks are skipped and reading stops at the
  // first character that is not a digit, so "[ -7x] y" gives -7. Empty brackets give 0. A NULL
  // cell, a missing bracket or a closing one before the opening one gives -1.
  static const Case kCases[] = {
      {"[1234] failed", 1234}, {"no brackets", -1}, {"]x[", -1},  {"[] x", 0},
      {nullptr, -1},           {"[ -7x] y", -7},    {"[5]a]", 5}, {"[", -1},
  };
  int row = 0;
  for (const Case& c : kCases) {
    // uid is the primary key, so each case needs a new one.
    const std::string uid = "t" + std::to_string(row++);
    sqlite3_stmt* st = nullptr;
    // bversion is 3 and rversion 9 in every row, so the value returned below tells which column
    // was read. progress is bound because one case needs a real NULL.
    ASSERT_EQ(sqlite3_prepare_v2(raw(),
                                 "insert into tasks(uid, name, displayname, pcid, hostname, "
                                 "bversion, rversion, progress) values(?, '', '', '', '', 3, 9, ?)",
                                 -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, uid.c_str(), -1, SQLITE_TRANSIENT);
    if (c.progress != nullptr) {
      sqlite3_bind_text(st, 2, c.progress, -1, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(st, 2);
    }
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);

    // -100 is not an expected result of any case, so a variable that the call did not write is
    // noticed.
    int version = -100;
    int number = -100;
    // Type 1 reads bversion and type 2, further down, reads rversion from the same row.
    ASSERT_EQ(db_->getTaskVersionAndErrCode(uid, 1, version, number), 0);
    EXPECT_EQ(version, 3) << (c.progress ? c.progress : "NULL");
    EXPECT_EQ(number, c.expected) << (c.progress ? c.progress : "NULL");
    ASSERT_EQ(db_->getTaskVersionAndErrCode(uid, 2, version, number), 0);
    EXPECT_EQ(version, 9);
  }
  int version = -100;
  int number = -100;
  EXPECT_EQ(db_->getTaskVersionAndErrCode("absent", 1, version, number), kCodeNoTaskVersion);
  // For an unknown uid both outputs keep their earlier values.
  EXPECT_EQ(version, -100);
  EXPECT_EQ(number, -100);
}

TEST_F(MainDbTest, SetTaskVersionPicksTheColumnByType) {
  ASSERT_TRUE(execRaw(raw(),
                      "insert into tasks(uid, name, displayname, pcid, hostname) "
                      "values('t', '', '', '', '')"));
  // Type 4 writes bversion and type 2 writes rversion; the type itself is stored as well. The
  // joined text goes from 12,0,4 to 12,7,2, so the second call leaves the first version alone.
  EXPECT_EQ(db_->setTaskVersion("t", 4, 12), 0);
  EXPECT_EQ(scalar(raw(), "select bversion || ',' || rversion || ',' || type from tasks"),
            "12,0,4");
  EXPECT_EQ(db_->setTaskVersion("t", 2, 7), 0);
  EXPECT_EQ(scalar(raw(), "select bversion || ',' || rversion || ',' || type from tasks"),
            "12,7,2");
  // A write that matches no row still completes.
  EXPECT_EQ(db_->setTaskVersion("absent", 1, 1), 0);
}

TEST_F(MainDbTest, LastFileCountsRoundTrip) {
  ASSERT_TRUE(execRaw(raw(),
                      "insert into tasks(uid, name, displayname, pcid, hostname) "
                      "values('t', '', '', '', '')"));
  // The third value does not fit in 32 bits and the last is negative, so narrowing or an unsigned
  // conversion anywhere on the way would change the result.
  EXPECT_EQ(db_->setTaskLastFileCount("t", 1, 2, 3000000000000LL, -4), 0);
  std::int64_t v[4] = {};
  EXPECT_EQ(db_->getTaskLastFileCount("t", v[0], v[1], v[2], v[3]), 0);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 3000000000000LL);
  EXPECT_EQ(v[3], -4);
  EXPECT_EQ(db_->getTaskLastFileCount("absent", v[0], v[1], v[2], v[3]),
            kCodeNoTaskLastFileCount);
}

TEST_F(MainDbTest, CloudDestinationAndUserSubInfo) {
  // destpath and subinfo are left out of the inserts and are therefore NULL, which the reads below
  // depend on.
  ASSERT_TRUE(execRaw(raw(),
                      "insert into native_clouds(clouduid, userid, destid) values('c', 'u', 'd1');"
                      "insert into native_users(account, token, iscuruser, isautolog, userid, "
                      "cookie, sessionid, remberme) values('a', '', 0, 0, '', '', '', '')"));
  std::string destId = "old";
  std::string destPath = "kept";
  EXPECT_EQ(db_->getCloudDestInfo("c", destId, destPath), 0);
  EXPECT_EQ(destId, "d1");
  EXPECT_EQ(destPath, "kept");  // NULL leaves the output
  EXPECT_EQ(db_->getCloudDestInfo("absent", destId, destPath), kCodeNoCloudDest);

  std::string sub = "unchanged";
  // A NULL cell in an existing row counts as success and leaves the output alone; only a missing
  // row gives kCodeNoUserSubInfo. Callers should set the output to a default first.
  EXPECT_EQ(db_->getUserSubInfo("a", sub), 0);
  EXPECT_EQ(sub, "unchanged");
  // The single quotes must come back unchanged, so the value cannot simply be pasted into the SQL
  // text.
  EXPECT_EQ(db_->setUserSubInfo("a", "it's 'quoted'"), 0);
  EXPECT_EQ(db_->getUserSubInfo("a", sub), 0);
  EXPECT_EQ(sub, "it's 'quoted'");
  EXPECT_EQ(db_->getUserSubInfo("absent", sub), kCodeNoUserSubInfo);
}

TEST(MainDbObjectTest, ExportedFactoryReturnsTheProcessObject) {
  IZelkDB* object = GetZelkdbObj();
  ASSERT_NE(object, nullptr);
  // Converted to the interface type first, so that both sides are pointers to the same base. The
  // object is shared by the whole process, and the test does not delete it.
  EXPECT_EQ(object, static_cast<IZelkDB*>(&mainDbObject()));
  EXPECT_EQ(GetZelkdbObj(), object);
}

}  // namespace
}  // namespace zelkdb
