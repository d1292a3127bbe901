/*
 * Exercises the SQLite connection wrapper on real files in a temporary folder: reopening,
 * transactions, schema probes, bound values, the statement cache, compaction on release and
 * damaged files. The wrapper's answers are compared with SQLite's own state through the raw
 * handle, or with the files left on disk. Databases whose bytes matter are built with plain SQLite
 * calls, so that the wrapper first meets them in the call under test. Failures during
 * configuration come from a hook set on the class rather than on one connection, so it has to be
 * cleared before a later open is expected to succeed.
 */
#include "ZELKDB/sqlite/DbConnection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ZELKDB/platform/Platform.h"
#include "ZELKDB/sqlite/ResultCodes.h"
#include "support/TempDir.h"

namespace zelkdb {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Gives the first column of the first row. A failed query or an empty result gives -1, which no
// count(*) can return, so a check against 0 does not pass because the query failed.
std::int64_t scalar(DbConnection* db, const std::string& sql) {
  std::unique_ptr<QueryResult> result = db->query(sql);
  if (result == nullptr || !result->next()) return -1;
  return result->int64(0);
}

// Files in `folder` whose name starts with `prefix`.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // With the start position 0, rfind can match only at the beginning of the name, which makes
    // this a prefix test.
    if (name.rfind(prefix, 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

bool rawExec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  // Runs after a failed open too: sqlite3_open usually hands back a handle even then, which must
  // be released, and closing a null handle does nothing.
  sqlite3_close(db);
  return ok;
}

class DbConnectionTest : public ::testing::Test {
 protected:
  // A failed ASSERT returns from the test body at once and skips the reset written there. Clearing
  // the hook here keeps it from reaching the next test.
  void TearDown() override { DbConnection::setConfigureHookForTesting(nullptr); }

  std::unique_ptr<DbConnection> make(const std::string& name = "test.db") {
    return DbConnection::create(dir_.file(name));
  }

  // Fixture members outlive the locals of a test body, so connections held there are released
  // before the folder object is destroyed.
  TempDir dir_;
};

TEST_F(DbConnectionTest, CreateInMissingFolderFails) {
  // SQLite creates a missing database file but not its parent folders, so the open itself fails.
  EXPECT_EQ(DbConnection::create(dir_.file("no/such/folder/x.db")), nullptr);
}

TEST_F(DbConnectionTest, StatementsReopenAClosedConnection) {
  auto db = make();
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(db->execute("create table t(a)"));

  db->closeHandle();
  EXPECT_EQ(db->rawHandle(), nullptr);
  EXPECT_TRUE(db->execute("insert into t values(1)"));
  EXPECT_NE(db->rawHandle(), nullptr);

  // The handle is closed again before each further call, so that execute, executeWithCode and
  // queryWithCode each have to reopen it on their own. The final count of 2 shows that both
  // inserts reached the same file.
  db->closeHandle();
  EXPECT_EQ(db->executeWithCode("insert into t values(2)"), kCodeOk);
  db->closeHandle();
  std::unique_ptr<QueryResult> rows;
  EXPECT_EQ(db->queryWithCode("select count(*) from t", &rows), kCodeOk);
  ASSERT_NE(rows, nullptr);
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->int64(0), 2);
}

TEST_F(DbConnectionTest, EmptyOrMissingArgumentsFailWithoutRunning) {
  auto db = make();
  ASSERT_NE(db, nullptr);
  std::unique_ptr<QueryResult> out;
  EXPECT_EQ(db->query(""), nullptr);
  EXPECT_EQ(db->queryWithCode("", &out), kCodeQueryNoSql);
  // The SQL is valid here; the missing place for the result alone gives the same code as empty
  // SQL. Statements that SQLite rejects give kCodeStatementFailed instead.
  EXPECT_EQ(db->queryWithCode("select 1", nullptr), kCodeQueryNoSql);
  EXPECT_FALSE(db->execute(""));
  EXPECT_FALSE(db->execute("not sql at all"));
  EXPECT_EQ(db->executeWithCode("not sql at all"), kCodeStatementFailed);
  EXPECT_EQ(db->queryWithCode("select * from missing", &out), kCodeStatementFailed);
  EXPECT_EQ(out, nullptr);
}

TEST_F(DbConnectionTest, QueryKeepsHeaderRowAndNullCells) {
  auto db = make();
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(db->execute("create table t(a integer, b text); "
                          "insert into t values(1, 'x'); insert into t values(2, NULL);"));
  std::unique_ptr<QueryResult> result = db->query("select a, b from t order by a");
  ASSERT_NE(result, nullptr);
  // rowCount leaves out the header, while cell counts it as row 0. Two data rows are therefore
  // cells 1 and 2, and cell(2, 1) is the NULL of the second insert, handed out as a null pointer
  // and not as an empty string.
  ASSERT_EQ(result->rowCount(), 2);
  EXPECT_STREQ(result->cell(0, 0), "a");
  EXPECT_STREQ(result->cell(1, 1), "x");
  EXPECT_EQ(result->cell(2, 1), nullptr);
}

TEST_F(DbConnectionTest, TransactionFlagFollowsBeginAndCommit) {
  auto db = make();
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(db->execute("create table t(a)"));
  EXPECT_TRUE(db->commitTransaction(false));  // nothing to commit

  ASSERT_TRUE(db->beginTransaction());
  // SQLite refuses a BEGIN inside a transaction, so success here means that none was sent. Begins
  // are not counted either: the one commit below ends the transaction.
  EXPECT_TRUE(db->beginTransaction());  // the same transaction
  EXPECT_TRUE(db->inTransaction());
  // Autocommit is 0 exactly while SQLite has a transaction open, so this checks the wrapper's flag
  // against the real state.
  EXPECT_EQ(sqlite3_get_autocommit(db->rawHandle()), 0);
  ASSERT_TRUE(db->execute("insert into t values(1)"));
  EXPECT_TRUE(db->commitTransaction(false));
  EXPECT_FALSE(db->inTransaction());
  EXPECT_NE(sqlite3_get_autocommit(db->rawHandle()), 0);
  EXPECT_EQ(scalar(db.get(), "select count(*) from t"), 1);
}

TEST_F(DbConnectionTest, TransactionFlagSurvivesAClose) {
  auto db = make();
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(db->execute("create table t(a)"));
  ASSERT_TRUE(db->beginTransaction());
  ASSERT_TRUE(db->execute("insert into t values(1)"));
  db->closeHandle();  // SQLite rolls the open transaction back

  // The connection still believes it is in a transaction: begin starts none.
  EXPECT_TRUE(db->beginTransaction());
  // The begin was answered from the flag alone and did not even reopen the file.
  EXPECT_EQ(db->rawHandle(), nullptr);
  EXPECT_EQ(scalar(db.get(), "select count(*) from t"), 0);  // reopens
  // The new handle is in autocommit mode although the flag is still set, so a statement run now
  // would commit on its own and the later commit could not undo it.
  EXPECT_NE(sqlite3_get_autocommit(db->rawHandle()), 0);
  // SQLite refuses a COMMIT when no transaction is open. The call reports that failure but clears
  // the flag all the same.
  EXPECT_FALSE(db->commitTransaction(false));
  EXPECT_FALSE(db->inTransaction());
  EXPECT_EQ(scalar(db.get(), "select count(*) from t"), 0);
}

TEST_F(DbConnectionTest, FailedCommitRollsBackWhenAsked) {
  auto db = make();
  ASSERT_NE(db, nullptr);
  // A deferred foreign key makes COMMIT fail while the transaction stays open.
  ASSERT_TRUE(db->execute("PRAGMA foreign_keys = ON; create table p(id integer primary key); "
                          "create table c(pid integer references p(id) "
                          "deferrable initially deferred);"));
  ASSERT_TRUE(db->beginTransaction());
  ASSERT_TRUE(db->execute("insert into c values(42)"));
  // The argument true asks for a rollback when the commit fails. Without one SQLite would keep the
  // transaction open, and the autocommit check and the count of 0 below would not hold.
  EXPECT_FALSE(db->commitTransaction(true));
  EXPECT_FALSE(db->inTransaction());
  EXPECT_NE(sqlite3_get_autocommit(db->rawHandle()), 0);
  EXPECT_EQ(scalar(db.get(), "select count(*) from c"), 0);
}

TEST_F(DbConnectionTest, SchemaProbes) {
  auto db = make();
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(db->execute("create table t(a)"));
  sqlite3* raw = db->rawHandle();

  bool exists = false;
  EXPECT_EQ(tableExists(raw, "t", &exists), kCodeOk);
  EXPECT_TRUE(exists);
  // The name is bound, so a quote in it is just a character.
  EXPECT_EQ(tableExists(raw, "t' or '1'='1", &exists), kCodeOk);
  // The probe before left true here, so false shows that the call wrote its answer. The other
  // probes likewise start from the opposite value.
  EXPECT_FALSE(exists);

  EXPECT_EQ(addColumn(raw, "t", "a", "integer"), kCodeStatementFailed);  // exists already
  EXPECT_EQ(addColumn(raw, "t", "b", "varchar(20)"), kCodeOk);
  exists = false;
  EXPECT_EQ(columnExists(raw, "t", "b", &exists), kCodeOk);
  EXPECT_TRUE(exists);
  EXPECT_EQ(columnExists(raw, "t", "zz", &exists), kCodeOk);
  EXPECT_FALSE(exists);

  // Set to true beforehand so that a failing probe that wrote false would be noticed.
  exists = true;
  EXPECT_EQ(columnExists(raw, "missing", "a", &exists), kCodeStatementFailed);
  EXPECT_TRUE(exists);  // left unchanged

  EXPECT_EQ(tableExists(nullptr, "t", &exists), kCodeStatementFailed);
}

TEST_F(DbConnectionTest, ParametersRoundTripVerbatim) {
  static const char* const kTexts[] = {
      "plain", "it's", "semi;colon", "x'); DROP TABLE t;--", "\"double\"", "", "?", "%s%d",
      "\xe4\xb8\xad\xe6\x96\x87"};
  auto db = make();
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(db->execute("create table t(k integer, v text)"));
  std::int64_t key = 0;
  for (const char* text : kTexts) {
    ++key;
    ASSERT_TRUE(db->execute("insert into t values(?, ?)", {sqlInt(key), sqlText(text)})) << text;
    std::unique_ptr<QueryResult> row = db->query("select v, typeof(v) from t where k = ?",
                                                 {sqlInt(key)});
    ASSERT_NE(row, nullptr) << text;
    ASSERT_TRUE(row->next()) << text;
    EXPECT_STREQ(row->text(0), text);
    // Tells an empty string from NULL: the empty entry has to be stored as text of length 0.
    EXPECT_STREQ(row->text(1), "text") << text;
  }
  // All nine rows are still there, so the entry that contains a DROP TABLE was stored as data and
  // not run.
  EXPECT_EQ(scalar(db.get(), "select count(*) from t"), static_cast<std::int64_t>(std::size(kTexts)));
}

// The cache is keyed by statement text: once its table is dropped, a cached
// statement fails, and once a table of that name exists again (a version
// number used anew) it reads that table, even with its columns in another
// order, never the rows or layout of the dropped one.
TEST_F(DbConnectionTest, CachedStatementOfADroppedTableFollowsTheName) {
  auto db = make();
  ASSERT_NE(db, nullptr);
  const std::string sql = "select a from t";
  ASSERT_TRUE(db->execute("create table t(a, b); insert into t values(1, 'old')"));
  // This first run puts the statement into the cache; the two queries below use the same text and
  // so meet the cached entry.
  EXPECT_EQ(scalar(db.get(), sql), 1);
  ASSERT_TRUE(db->execute("drop table t"));
  EXPECT_EQ(db->query(sql), nullptr);
  ASSERT_TRUE(db->execute("create table t(b, a); insert into t values('new', 2)"));
  // Column a was first and is now second. Reading by the old position would find 'new', and the
  // old row would give 1, so 2 proves that the statement was resolved again by name.
  EXPECT_EQ(scalar(db.get(), sql), 2);
}

TEST_F(DbConnectionTest, StatementCacheReusesAndSurvivesClose) {
  auto db = make();
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(db->execute("create table t(a)"));
  const std::string sql = "insert into t values(?)";
  sqlite3_stmt* first = nullptr;
  {
    // The lease lasts until the closing brace, which hands the statement back to the cache.
    // Without the inner block the second lease would overlap this one and could not get the same
    // statement.
    CachedStatement lease = db->prepareCached(sql);
    ASSERT_TRUE(lease.valid());
    first = lease.raw();
    ASSERT_TRUE(lease.bindAll({sqlInt(1)}));
    ASSERT_TRUE(lease.run());
  }
  {
    CachedStatement lease = db->prepareCached(sql);
    EXPECT_EQ(lease.raw(), first);  // handed back reset, bindings cleared
    // Run without binding on purpose: an unbound parameter is NULL in SQLite. A value of 1 left
    // over from the first lease would make the count of NULL rows below 0 instead of 1.
    ASSERT_TRUE(lease.run());
  }
  EXPECT_EQ(scalar(db.get(), "select count(*) from t where a is null"), 1);

  // A lease held across a close is finalized when it ends, not cached.
  CachedStatement stale = db->prepareCached(sql);
  ASSERT_TRUE(stale.valid());
  db->closeHandle();
  // Assigning an empty lease ends the old one, after the connection it came from was closed.
  stale = CachedStatement();

  CachedStatement fresh = db->prepareCached(sql);
  ASSERT_TRUE(fresh.valid());
  ASSERT_TRUE(fresh.bindAll({sqlInt(3)}));
  EXPECT_TRUE(fresh.run());
  fresh = CachedStatement();
  // Three rows: 1, NULL and 3. The stale lease was never run and adds none.
  EXPECT_EQ(scalar(db.get(), "select count(*) from t"), 3);

  EXPECT_FALSE(db->prepareCached("select * from missing").valid());
}

TEST_F(DbConnectionTest, ReleaseCompactsOnlyWhenMuchSpaceIsFree) {
  static const struct {
    const char* name;
    const char* deleteSql;
    bool shrinks;
  } kCases[] = {
      {"mostly-free.db", "delete from t", true},
      {"little-free.db", "delete from t where id % 50 = 0", false},
  };
  for (const auto& c : kCases) {
    const std::string path = dir_.file(c.name);
    // Built with SQLite directly, so that nothing compacts before the release
    // under test.
    ASSERT_TRUE(rawExec(path, std::string("create table t(id integer primary key, v blob);"
                                          "with recursive n(i) as (select 1 union all "
                                          "select i + 1 from n where i < 500) "
                                          "insert into t(v) select zeroblob(2000) from n;") +
                                  c.deleteSql));
    // The 500 blobs of 2000 bytes make about 1 MB. The first case deletes all of them, the second
    // only ids 50, 100 up to 500, which is 10 rows or 2 percent.
    const auto sizeBefore = fs::file_size(path);
    ASSERT_GT(sizeBefore, 0u);
    {
      auto db = DbConnection::create(path);
      ASSERT_NE(db, nullptr);
      // Released here.
    }
    // Measured only after the inner block, because compaction happens when the connection is
    // destroyed.
    const auto sizeAfter = fs::file_size(path);
    if (c.shrinks) {
      EXPECT_LT(sizeAfter, sizeBefore) << c.name;
    } else {
      EXPECT_EQ(sizeAfter, sizeBefore) << c.name;
    }
  }
}

// ---- damaged files -------------------------------------------------------------

// Written with SQLite directly, so that the configuration hook does not apply.
void writeValidDatabase(const std::string& path) {
  // The single row lets a later test show that the file survived, by counting 1 again.
  ASSERT_TRUE(rawExec(path, "create table t(a, b); create index ti on t(a);"
                            "insert into t values(1, 'one');"));
}

std::string damageHeader(const std::string& bytes) {
  // Keeps the length but replaces every byte, including the header string by which SQLite
  // recognises its files.
  return std::string(bytes.size(), 'x');
}

std::string damageSchemaPage(const std::string& bytes) {
  std::string damaged = bytes;
  // The file header takes the first 100 bytes and stays whole, so SQLite still accepts the file as
  // a database and fails only when it reads the schema that follows on the first page.
  for (std::size_t i = 100; i < 4000 && i < damaged.size(); ++i) damaged[i] = '\xa5';
  return damaged;
}

TEST_F(DbConnectionTest, DamagedFileIsMovedAsideNotDeleted) {
  static const struct {
    const char* name;
    std::string (*damage)(const std::string&);
  } kCases[] = {
      {"garbage-header.db", damageHeader},    // SQLite answers "not a database"
      {"damaged-schema.db", damageSchemaPage},  // SQLite answers "corrupt"
  };
  for (const auto& c : kCases) {
    const std::string path = dir_.file(c.name);
    writeValidDatabase(path);
    const std::string damaged = c.damage(testing::readFileBytes(path));
    ASSERT_TRUE(testing::writeFileBytes(path, damaged));

    // The call that finds the damage still answers null, even though it has moved the file away.
    // Only the next create starts an empty database under the old name.
    EXPECT_EQ(DbConnection::create(path), nullptr) << c.name;
    EXPECT_FALSE(fs::exists(path)) << c.name;
    const std::vector<std::string> moved =
        filesStartingWith(dir_.path(), std::string(c.name) + ".corrupt-");
    ASSERT_EQ(moved.size(), 1u) << c.name;
    // Equal bytes show that the damaged file was renamed as it was, leaving its content for a
    // later rescue.
    EXPECT_EQ(testing::readFileBytes(moved[0]), damaged) << c.name;

    auto fresh = DbConnection::create(path);
    ASSERT_NE(fresh, nullptr) << c.name;
    EXPECT_TRUE(fresh->execute("create table t(a)")) << c.name;
    EXPECT_EQ(scalar(fresh.get(), "select count(*) from t"), 0) << c.name;
  }
}

// A file whose name is near the longest a name may be is moved aside under a
// shortened name rather than left in place, where every open would fail.
TEST_F(DbConnectionTest, DamagedFileWithALongNameIsMovedAsideToo) {
  // Windows limits the whole path (260 units without the long-path form),
  // not a name to 255 bytes: a name this long cannot be made there at all.
  if (kPathSeparator == '\\') GTEST_SKIP() << "names of 255 bytes are a limit of Linux";
  // The name has 243 bytes and fits the limit of 255, but ".corrupt-" alone brings it to 252,
  // which leaves 3 bytes for the rest of the suffix.
  const std::string name = std::string(240, 'n') + ".db";
  const std::string path = dir_.file(name);
  writeValidDatabase(path);
  ASSERT_TRUE(testing::writeFileBytes(path, damageHeader(testing::readFileBytes(path))));
  EXPECT_EQ(DbConnection::create(path), nullptr);
  EXPECT_FALSE(fs::exists(path));
  // Searches for only 200 of the 240 letters, since the moved name is cut short. The original is
  // gone by now and cannot match as well.
  const std::vector<std::string> moved = filesStartingWith(dir_.path(), std::string(200, 'n'));
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_NE(moved[0].find(".corrupt-"), std::string::npos);
  EXPECT_NE(DbConnection::create(path), nullptr);
}

TEST_F(DbConnectionTest, CorruptAnswerAtConfigurationMovesFileAside) {
  const std::string path = dir_.file("seam.db");
  writeValidDatabase(path);
  const std::string original = testing::readFileBytes(path);

  // The hook also leaves a journal beside the file, which must move with it.
  DbConnection::setConfigureHookForTesting([path](int) {
    (void)testing::writeFileBytes(path + "-journal", "journal bytes");
    return SQLITE_CORRUPT;
  });
  EXPECT_EQ(DbConnection::create(path), nullptr);
  DbConnection::setConfigureHookForTesting(nullptr);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path + "-journal"));
  std::vector<std::string> moved = filesStartingWith(dir_.path(), "seam.db.corrupt-");
  ASSERT_EQ(moved.size(), 2u);
  // A database name is a prefix of its journal's name, so sorting puts the database first and the
  // journal second.
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ(testing::readFileBytes(moved[0]), original);
  // The journal takes the new database name plus "-journal", the name under which SQLite looks for
  // it, so the two still belong together.
  EXPECT_EQ(moved[1], moved[0] + "-journal");
  EXPECT_EQ(testing::readFileBytes(moved[1]), "journal bytes");

  // A second damaged file (likely within the same second) gets a name of its own.
  writeValidDatabase(path);
  DbConnection::setConfigureHookForTesting([](int) { return SQLITE_CORRUPT; });
  EXPECT_EQ(DbConnection::create(path), nullptr);
  DbConnection::setConfigureHookForTesting(nullptr);
  moved = filesStartingWith(dir_.path(), "seam.db.corrupt-");
  // Two files from the first round and one from the second, whose hook writes no journal.
  EXPECT_EQ(moved.size(), 3u);
  for (const std::string& file : moved) {
    if (file.find("-journal") == std::string::npos) {
      // Both rounds build the file with the same statements, so both copies must equal the first
      // original. A second move that overwrote the first copy would show in the count above.
      EXPECT_EQ(testing::readFileBytes(file), original) << file;
    }
  }

  auto fresh = DbConnection::create(path);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->execute("create table t(a)"));
}

TEST_F(DbConnectionTest, OtherConfigurationFailuresKeepTheFile) {
  const std::string path = dir_.file("busy.db");
  writeValidDatabase(path);
  // A busy database says nothing about damage, so create has to fail without moving a healthy
  // file.
  DbConnection::setConfigureHookForTesting([](int) { return SQLITE_BUSY; });
  EXPECT_EQ(DbConnection::create(path), nullptr);
  DbConnection::setConfigureHookForTesting(nullptr);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(filesStartingWith(dir_.path(), "busy.db.corrupt-").empty());

  auto db = DbConnection::create(path);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(scalar(db.get(), "select count(*) from t"), 1);
}

TEST_F(DbConnectionTest, FailedReopenWithCodeReportsStatementFailure) {
  const std::string path = dir_.file("reopen.db");
  auto db = DbConnection::create(path);
  ASSERT_NE(db, nullptr);
  // Closing first forces the next statement to open and configure the file again, which is where
  // the hook fails.
  db->closeHandle();
  DbConnection::setConfigureHookForTesting([](int) { return SQLITE_IOERR; });
  // The caller gets the general statement code, not SQLite's own SQLITE_IOERR.
  EXPECT_EQ(db->executeWithCode("create table t(a)"), kCodeStatementFailed);
  EXPECT_FALSE(db->execute("create table t(a)"));
  DbConnection::setConfigureHookForTesting(nullptr);
  // The same object works again once the hook is gone. That the table can be created now also
  // shows that neither failed attempt had created it.
  EXPECT_EQ(db->executeWithCode("create table t(a)"), kCodeOk);
}

}  // namespace
}  // namespace zelkdb
