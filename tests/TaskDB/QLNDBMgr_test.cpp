/*
 * Runs QLNDBMgr against real SQLite files in a temporary folder and checks what it registers,
 * creates, closes and deletes. The tests ask the manager for a task database by uid and kind, take
 * table objects or helpers from it, then check object identity on one side and sqlite_master or
 * stored rows on the other. Backup and sync databases have separate registries and folders, so one
 * uid can stand for two databases. Raw TaskDatabase pointers belong to the manager and are fetched
 * again after a close, delete or release, while tables come as shared_ptr and can outlive a drop.
 */
#include "ZELKDB/TaskDB/QLNDBMgr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZELKDB/TaskDB/DriveTable.h"
#include "ZELKDB/TaskDB/FileTables/FilesTable.h"
#include "ZELKDB/TaskDB/FileTables/FilesTable_Sync.h"
#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"
#include "ZELKDB/TaskDB/FileTables/FoldersTable_Sync.h"
#include "ZELKDB/TaskDB/FileTables/RestoreFilesTable.h"
#include "ZELKDB/TaskDB/FileTables/RestoreSyncFilesTable.h"
#include "ZELKDB/TaskDB/TaskDatabase.h"
#include "ZELKDB/TaskDB/VersionDriveTable.h"
#include "ZELKDB/TaskDB/VersionTable.h"
#include "ZELKDB/TaskDB/VersionTables.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/helpers/FilesHelper.h"
#include "ZELKDB/helpers/TaskInfoHelper.h"
#include "ZELKDB/helpers/TaskSyncHelper.h"
#include "ZELKDB/sqlite/DbConnection.h"
#include "support/TempDir.h"

namespace zelkdb {
namespace {

// A manager of its own per test (not the process-wide one), with the folders
// start-up would give it for the database folder <temp>/db/.
class QLNDBMgrTest : public ::testing::Test {
 protected:
  // Making the sync folder also makes dbFolder_, its parent; no other line creates it. Both paths
  // end in a slash because file names are joined to them without one. EXPECT_TRUE is used since
  // the fatal ASSERT macros return from the function and cannot be used in a constructor.
  QLNDBMgrTest() {
    dbFolder_ = temp_.path() + "/db/";
    syncFolder_ = dbFolder_ + "/syncTaskDB/";
    EXPECT_TRUE(ensureFolder(syncFolder_));
    manager_.setBackupFolder(dbFolder_);
    manager_.setSyncFolder(syncFolder_);
  }

  // The name is bound as a value, so "file_-2" needs no quoting. A failed query also reads as
  // false.
  static bool tableExists(TaskDatabase* taskDb, const std::string& name) {
    auto rows = taskDb->connection()->query(
        "select name from sqlite_master where type='table' and name=?", {sqlText(name)});
    return rows != nullptr && rows->rowCount() == 1;
  }

  // Gives -1 for a failed query, so that an error cannot pass for a table without indexes.
  static int indexCount(TaskDatabase* taskDb, const std::string& table) {
    auto rows = taskDb->connection()->query(
        "select name from sqlite_master where type='index' and tbl_name=?", {sqlText(table)});
    return rows == nullptr ? -1 : rows->rowCount();
  }

  // A table name cannot be a bound parameter, so it is put into the text, in quotes because of
  // names such as "drive_-3". A missing table gives -1, which keeps it apart from an empty one, 0.
  static int rowCount(TaskDatabase* taskDb, const std::string& table) {
    auto rows = taskDb->connection()->query("select count(*) from \"" + table + "\"");
    if (rows == nullptr || !rows->next()) return -1;
    return static_cast<int>(rows->int64(0));
  }

  // Members are destroyed in reverse order: manager_ is last here so that it goes first, while the
  // folder of temp_ still exists.
  testing::TempDir temp_;
  std::string dbFolder_;
  std::string syncFolder_;
  QLNDBMgr manager_;
};

TEST_F(QLNDBMgrTest, OpensEachTaskDatabaseOnce) {
  TaskDatabase* first = manager_.findBackupTaskDb("task1");
  ASSERT_NE(first, nullptr);
  // The same pointer, not just an equal path, shows that the second look-up came from the
  // registry.
  EXPECT_EQ(manager_.findBackupTaskDb("task1"), first);
  EXPECT_EQ(first->path(), dbFolder_ + "task1.db");
  EXPECT_TRUE(isFile(dbFolder_ + "task1.db"));
  EXPECT_TRUE(tableExists(first, "version"));
  EXPECT_TRUE(tableExists(first, "drive_1"));

  // The sync registry is separate and keeps its files in the sync folder.
  TaskDatabase* sync = manager_.findSyncTaskDb("task1");
  ASSERT_NE(sync, nullptr);
  EXPECT_NE(sync, first);
  EXPECT_EQ(sync->kind(), TaskDbKind::kSync);
  EXPECT_EQ(manager_.findSyncTaskDb("task1"), sync);
  EXPECT_TRUE(isFile(syncFolder_ + "task1.db"));
}

TEST_F(QLNDBMgrTest, BackupFileJoinsFolderAndUidWithoutSeparator) {
  // Without the closing slash the folder acts as a plain prefix: "<temp>/db" + "abc" + ".db" gives
  // "<temp>/dbabc.db", a file beside the folder and not in it. The folder must be set before the
  // first look-up, which creates the file.
  manager_.setBackupFolder(temp_.path() + "/db");
  ASSERT_NE(manager_.findBackupTaskDb("abc"), nullptr);
  EXPECT_TRUE(isFile(temp_.path() + "/dbabc.db"));
  EXPECT_EQ(manager_.taskDbPath(TaskDbKind::kBackup, "abc"), temp_.path() + "/dbabc.db");
}

TEST_F(QLNDBMgrTest, VersionTablesAreCreatedOnDemandAndDropped) {
  // A positive, a zero and a negative version: the number goes into the name as it is, giving
  // "file_3", "file_0" and "file_-2".
  static const int kVersions[] = {3, 0, -2};
  TaskDatabase* taskDb = manager_.findBackupTaskDb("t");
  ASSERT_NE(taskDb, nullptr);
  for (int version : kVersions) {
    const std::string files = VersionTables::tableName("file", version);
    const std::string folders = VersionTables::tableName("folder", version);
    EXPECT_FALSE(tableExists(taskDb, files)) << files;

    std::shared_ptr<VersionTables> tables = taskDb->getVersionTables(version);
    ASSERT_NE(tables, nullptr) << version;
    // Asking again must hand out the registered set; a second set for one version would leave two
    // objects working on the same tables.
    EXPECT_EQ(taskDb->getVersionTables(version), tables) << version;
    ASSERT_NE(tables->filesTable(), nullptr) << version;
    ASSERT_NE(tables->foldersTable(), nullptr) << version;
    // A backup database fills the plain files table and leaves the sync one null; a sync database
    // is read through syncFilesTable() instead.
    EXPECT_EQ(tables->syncFilesTable(), nullptr) << version;
    EXPECT_EQ(tables->filesTable()->name(), files);
    EXPECT_EQ(tables->foldersTable()->name(), folders);
    EXPECT_TRUE(tableExists(taskDb, files)) << files;
    EXPECT_TRUE(tableExists(taskDb, folders)) << folders;

    // `tables` is still held here, so the drop must remove the SQL tables without waiting for the
    // last owner to let go.
    EXPECT_TRUE(taskDb->dropVersionTables(version)) << version;
    EXPECT_FALSE(tableExists(taskDb, files)) << files;
    EXPECT_FALSE(tableExists(taskDb, folders)) << folders;
    // Nothing registered any more: dropping again is a no-op.
    EXPECT_TRUE(taskDb->dropVersionTables(version)) << version;
    // A dropped version is not barred: the next request registers it again and creates its tables
    // anew.
    EXPECT_TRUE(taskDb->getVersionTables(version) != nullptr) << version;
    EXPECT_TRUE(tableExists(taskDb, files)) << files;
  }
  EXPECT_EQ(VersionTables::tableName("file", -2), "file_-2");
}

// Two versions share one file on purpose of the check: SQLite index names are unique within a
// database, not within a table. If both versions used the same index names, the second table would
// end up without its own, and a test with one version would not notice.
TEST_F(QLNDBMgrTest, EveryFilesAndFoldersTableGetsItsIndexes) {
  TaskDatabase* taskDb = manager_.findBackupTaskDb("t");
  ASSERT_NE(taskDb, nullptr);
  ASSERT_NE(taskDb->getVersionTables(1), nullptr);
  ASSERT_NE(taskDb->getVersionTables(2), nullptr);
  for (const char* table : {"file_1", "file_2"}) EXPECT_EQ(indexCount(taskDb, table), 5) << table;
  for (const char* table : {"folder_1", "folder_2"}) {
    EXPECT_EQ(indexCount(taskDb, table), 2) << table;
  }
}

TEST_F(QLNDBMgrTest, DriveTablesFollowTheVersionNumber) {
  static const struct {
    int version;
    const char* table;
  } kCases[] = {{0, "drive_1"}, {1, "drive_1"}, {4, "drive_4"}, {-3, "drive_-3"}};
  TaskDatabase* taskDb = manager_.findBackupTaskDb("t");
  ASSERT_NE(taskDb, nullptr);
  for (const auto& c : kCases) {
    std::shared_ptr<VersionDriveTable> drive = taskDb->getVersionDriveTable(c.version);
    ASSERT_NE(drive, nullptr) << c.version;
    EXPECT_EQ(taskDb->getVersionDriveTable(c.version), drive) << c.version;
    ASSERT_NE(drive->driveTable(), nullptr) << c.version;
    EXPECT_EQ(drive->driveTable()->name(), c.table) << c.version;
    EXPECT_TRUE(tableExists(taskDb, c.table)) << c.version;
  }
  EXPECT_TRUE(taskDb->dropVersionDriveTable(4));
  EXPECT_FALSE(tableExists(taskDb, "drive_4"));
  // The table is already gone, and dropping it again still counts as success.
  EXPECT_TRUE(taskDb->dropVersionDriveTable(4));
}

TEST_F(QLNDBMgrTest, NextDriveTableFollowsTheLargestVersion) {
  TaskDatabase* taskDb = manager_.findBackupTaskDb("t");
  ASSERT_NE(taskDb, nullptr);
  ASSERT_NE(taskDb->nextDriveTable(), nullptr);
  EXPECT_EQ(taskDb->nextDriveTable()->name(), "drive_1");
  // The ids tell the largest version from other readings: the largest is 5, so the next table is
  // "drive_6", while the count of rows (4) would lead to "drive_5" and the last id inserted (-4)
  // to "drive_-3".
  for (int id : {0, 2, 5, -4}) {
    ASSERT_TRUE(taskDb->connection()->execute(
        "insert into version(id,type,status,fromjson,tojson) values(?,?,?,?,?)",
        {sqlInt(id), sqlText("backup"), sqlText("create"), sqlText(""), sqlText("")}));
  }
  // The rows were written straight through the connection, past the table objects, so the database
  // is closed and opened again to have the next number worked out from what is stored.
  EXPECT_TRUE(manager_.closeBackupTaskDb("t"));

  taskDb = manager_.findBackupTaskDb("t");
  ASSERT_NE(taskDb, nullptr);
  ASSERT_NE(taskDb->nextDriveTable(), nullptr);
  EXPECT_EQ(taskDb->nextDriveTable()->name(), "drive_6");
  EXPECT_TRUE(tableExists(taskDb, "drive_6"));
}

TEST_F(QLNDBMgrTest, CloseUnregistersAndReopenRebuildsTables) {
  TaskDatabase* taskDb = manager_.findSyncTaskDb("s");
  ASSERT_NE(taskDb, nullptr);
  std::shared_ptr<VersionTables> tables = taskDb->getVersionTables(2);
  ASSERT_NE(tables, nullptr);
  ASSERT_NE(tables->syncFilesTable(), nullptr);
  // The row marks this table: finding it after the reopen shows that file_2 was attached as it
  // stood, not created again. Unlike the inserts into backup tables in these tests, this one names
  // no uploadSize.
  ASSERT_TRUE(taskDb->connection()->execute(
      "insert into file_2(id,pid,type,sName,tName,md5,msg) values(1,0,0,?,?,?,?)",
      {sqlText("a"), sqlText("b"), sqlText(""), sqlText("")}));

  // `tables` is still held across the close, so closing has to work while a caller keeps table
  // objects.
  EXPECT_TRUE(manager_.closeSyncTaskDb("s"));
  EXPECT_TRUE(manager_.closeSyncTaskDb("s"));  // not registered any more
  EXPECT_TRUE(manager_.closeSyncTaskDb("never-opened"));

  TaskDatabase* reopened = manager_.findSyncTaskDb("s");
  ASSERT_NE(reopened, nullptr);
  std::shared_ptr<VersionTables> rebuilt = reopened->getVersionTables(2);
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_NE(rebuilt->syncFilesTable(), nullptr);
  EXPECT_EQ(rowCount(reopened, "file_2"), 1);
}

TEST_F(QLNDBMgrTest, ClosingTheHandleKeepsTheTaskDatabaseRegistered) {
  TaskDatabase* taskDb = manager_.findBackupTaskDb("t");
  ASSERT_NE(taskDb, nullptr);
  std::shared_ptr<VersionTables> tables = taskDb->getVersionTables(1);
  ASSERT_NE(tables, nullptr);
  // Closes just the SQLite handle. The task database and its table objects stay registered, so
  // pointers taken before remain valid, unlike after closeBackupTaskDb.
  EXPECT_TRUE(manager_.closeTaskDbHandle(TaskDbKind::kBackup, "t"));
  EXPECT_EQ(manager_.findBackupTaskDb("t"), taskDb);
  EXPECT_EQ(taskDb->getVersionTables(1), tables);
  // The connection reopens on its next statement.
  EXPECT_EQ(rowCount(taskDb, "file_1"), 0);
  // A uid without a database yet: created, opened, handle closed.
  EXPECT_TRUE(manager_.closeTaskDbHandle(TaskDbKind::kSync, "fresh"));
  EXPECT_TRUE(isFile(syncFolder_ + "fresh.db"));
}

TEST_F(QLNDBMgrTest, TaskDbFileExistsLooksInTheGivenFolders) {
  // These checks come before any look-up, because findBackupTaskDb and findSyncTaskDb create the
  // file they are asked for.
  EXPECT_FALSE(manager_.taskDbFileExists("t", TaskDbKind::kBackup));
  EXPECT_FALSE(manager_.taskDbFileExists("t", TaskDbKind::kSync));
  EXPECT_FALSE(isFile(dbFolder_ + "t.db"));  // asking creates nothing

  ASSERT_NE(manager_.findBackupTaskDb("t"), nullptr);
  EXPECT_TRUE(manager_.taskDbFileExists("t", TaskDbKind::kBackup));
  EXPECT_FALSE(manager_.taskDbFileExists("t", TaskDbKind::kSync));
  ASSERT_NE(manager_.findSyncTaskDb("t"), nullptr);
  EXPECT_TRUE(manager_.taskDbFileExists("t", TaskDbKind::kSync));
}

TEST_F(QLNDBMgrTest, DeleteRemovesTheFileRegisteredOrNot) {
  // A file left by an earlier run, never opened by this manager.
  {
    // The inner scope destroys this manager, and its open connection with it, before manager_
    // deletes the file. manager_ itself has no entry for "old", so the delete has to work from the
    // path alone.
    QLNDBMgr earlier;
    earlier.setBackupFolder(dbFolder_);
    ASSERT_NE(earlier.findBackupTaskDb("old"), nullptr);
  }
  ASSERT_TRUE(isFile(dbFolder_ + "old.db"));
  EXPECT_TRUE(manager_.deleteBackupTaskDb("old"));
  EXPECT_FALSE(isFile(dbFolder_ + "old.db"));

  // A registered task database: closed, file deleted, unregistered.
  ASSERT_NE(manager_.findBackupTaskDb("live"), nullptr);
  EXPECT_TRUE(manager_.deleteBackupTaskDb("live"));
  EXPECT_FALSE(isFile(dbFolder_ + "live.db"));
  EXPECT_FALSE(manager_.taskDbFileExists("live", TaskDbKind::kBackup));

  // No file at all.
  EXPECT_TRUE(manager_.deleteBackupTaskDb("none"));
  EXPECT_FALSE(isFile(dbFolder_ + "none.db"));

  // The next use opens a fresh, empty task database.
  TaskDatabase* fresh = manager_.findBackupTaskDb("live");
  ASSERT_NE(fresh, nullptr);
  // 0 and not -1: the version table exists again and the old contents are gone.
  EXPECT_EQ(rowCount(fresh, "version"), 0);
}

TEST_F(QLNDBMgrTest, DeleteOfAFolderPathFails) {
  // A folder stands where the database file would be. Delete reports failure here, whereas a
  // missing file counts as success. The folder is empty, so a plain std::filesystem::remove would
  // have taken it; the last check shows that it stays.
  ASSERT_TRUE(ensureFolder(dbFolder_ + "dir.db"));
  EXPECT_FALSE(manager_.deleteBackupTaskDb("dir"));
  EXPECT_TRUE(isFolder(dbFolder_ + "dir.db"));
}

TEST_F(QLNDBMgrTest, ReleaseAllEmptiesTheRegistriesAndStaysUsable) {
  TaskDatabase* backup = manager_.findBackupTaskDb("t");
  ASSERT_NE(backup, nullptr);
  ASSERT_NE(backup->getVersionTables(1), nullptr);
  ASSERT_NE(manager_.findSyncTaskDb("s"), nullptr);
  // After this call `backup` must not be used. The new pointer is not compared with it, since a
  // new object may get the old address.
  manager_.releaseAll();
  EXPECT_TRUE(isFile(dbFolder_ + "t.db"));
  TaskDatabase* again = manager_.findBackupTaskDb("t");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->getVersionTables(1), nullptr);
}

TEST_F(QLNDBMgrTest, UnsafeUidsTouchNoFile) {
  // Covers both kinds of separator, a leading slash, ".." alone and as a prefix, and the control
  // bytes 0x01 and 0x7F.
  static const char* const kUnsafe[] = {"../x", "a/b", "a\\b", "x\x01", "..", "/x",
                                        "x\x7f", "..\\x"};
  for (const char* uid : kUnsafe) {
    EXPECT_EQ(manager_.findBackupTaskDb(uid), nullptr) << uid;
    EXPECT_EQ(manager_.findSyncTaskDb(uid), nullptr) << uid;
    EXPECT_TRUE(manager_.deleteBackupTaskDb(uid)) << uid;  // no file can exist for it
    EXPECT_FALSE(manager_.taskDbFileExists(uid, TaskDbKind::kBackup)) << uid;
    // For an acceptable uid without a database this call would create one and return true; here it
    // must fail before it gets that far.
    EXPECT_FALSE(manager_.closeTaskDbHandle(TaskDbKind::kBackup, uid)) << uid;
    EXPECT_EQ(manager_.makeFilesHelper(uid, 1), nullptr) << uid;
    EXPECT_EQ(manager_.makeSyncHelper(uid, 1), nullptr) << uid;
  }
  // "../x" would have been <temp>/db/../x.db = <temp>/x.db.
  EXPECT_FALSE(std::filesystem::exists(temp_.path() + "/x.db"));
  EXPECT_TRUE(std::filesystem::is_empty(dbFolder_ + "syncTaskDB"));

  // A file outside the folder stays where it is.
  ASSERT_TRUE(testing::writeFileBytes(temp_.path() + "/victim.db", "keep"));
  // The uid would lead to <temp>/db/../victim.db, which is <temp>/victim.db. True therefore means
  // that no task database is left under this uid, not that a file was removed.
  EXPECT_TRUE(manager_.deleteBackupTaskDb("../victim"));
  EXPECT_TRUE(isFile(temp_.path() + "/victim.db"));
}

TEST_F(QLNDBMgrTest, HelpersAreBoundToTheVersionTables) {
  TaskDatabase* taskDb = nullptr;
  // The optional third argument hands back the task database the helper works on, which lets the
  // test compare the helper's tables with the registered ones.
  auto files = manager_.makeFilesHelper("t", 2, &taskDb);
  ASSERT_NE(files, nullptr);
  ASSERT_NE(taskDb, nullptr);
  EXPECT_EQ(files->filesTable(), taskDb->getVersionTables(2)->filesTable().get());
  EXPECT_EQ(files->foldersTable()->name(), "folder_2");
  // A files helper has no restore table; the restore helper below and the sync helper do.
  EXPECT_EQ(files->restoreTable(), nullptr);

  auto restore = manager_.makeRestoreFilesHelper("t", 0);
  ASSERT_NE(restore, nullptr);
  ASSERT_NE(restore->restoreTable(), nullptr);
  EXPECT_EQ(restore->restoreTable()->name(), "file_0");
  EXPECT_EQ(restore->restoreTable(), taskDb->getRestoreFilesTable().get());
  // The restore table is kept by kind, and asking a backup database for the sync one gives null.
  EXPECT_EQ(taskDb->getRestoreSyncFilesTable(), nullptr);

  // Version 0 again leads to "drive_1", so the helper follows the same numbering as
  // getVersionDriveTable.
  auto info = manager_.makeTaskInfoHelper("t", 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->driveTable()->name(), "drive_1");
  EXPECT_EQ(info->versionTable(), taskDb->versionTable());

  auto sync = manager_.makeSyncHelper("s", 3);
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(sync->filesTable()->name(), "file_3");
  EXPECT_EQ(sync->foldersTable()->name(), "folder_3");
  ASSERT_NE(sync->restoreTable(), nullptr);
  EXPECT_EQ(sync->restoreTable()->name(), "file_0");
  EXPECT_EQ(sync->driveTable()->name(), "drive_3");
  EXPECT_NE(sync->versionTable(), nullptr);
}

// A helper made before its tables were dropped (a version's files and
// folders, the restore table, a drive table) keeps its table objects alive:
// its calls fail instead of reaching freed objects, and they do not make the
// dropped tables again. The next helper gets fresh tables.
TEST_F(QLNDBMgrTest, HelpersOutliveDropsAndTheirCallsFail) {
  TaskDatabase* backup = manager_.findBackupTaskDb("t");
  TaskDatabase* sync = manager_.findSyncTaskDb("s");
  ASSERT_NE(backup, nullptr);
  ASSERT_NE(sync, nullptr);
  // Each helper takes its tables now, before the drops, and keeps them through shared ownership.
  // The drops below hit each of those tables at least once: files, folders, restore and drive
  // tables of both kinds.
  auto files = manager_.makeFilesHelper("t", 2);
  auto restore = manager_.makeRestoreFilesHelper("t", 1);
  auto info = manager_.makeTaskInfoHelper("t", 4);
  auto syncFiles = manager_.makeSyncHelper("s", 3);
  ASSERT_NE(files, nullptr);
  ASSERT_NE(restore, nullptr);
  ASSERT_NE(restore->restoreTable(), nullptr);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(syncFiles, nullptr);
  ASSERT_NE(syncFiles->restoreTable(), nullptr);

  ASSERT_TRUE(backup->dropVersionTables(2));
  backup->dropRestoreTable();
  ASSERT_TRUE(backup->dropVersionDriveTable(4));
  ASSERT_TRUE(sync->dropVersionDriveTable(3));
  ASSERT_TRUE(sync->dropVersionTables(3));
  sync->dropRestoreTable();

  int count = 0;
  std::vector<DriveEntry> drives;
  EXPECT_FALSE(files->countFiles(&count));
  EXPECT_FALSE(files->countFolders(&count));
  EXPECT_FALSE(restore->countRestoreFiles(&count));
  EXPECT_FALSE(info->getVersionDrives(drives));
  EXPECT_FALSE(syncFiles->countFiles(count));
  EXPECT_FALSE(syncFiles->versionInfo().getVersionDrives(drives));
  // Checked after the failed calls, not before them, because a call that quietly made its table
  // again would show up here.
  for (const char* table : {"file_2", "folder_2", "file_0", "drive_4"}) {
    EXPECT_FALSE(tableExists(backup, table)) << table;
  }
  for (const char* table : {"file_3", "folder_3", "file_0", "drive_3"}) {
    EXPECT_FALSE(tableExists(sync, table)) << table;
  }

  // The old `files` helper is still alive with its dropped tables, so this also shows that stale
  // and fresh objects for version 2 can exist side by side.
  auto again = manager_.makeFilesHelper("t", 2);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->countFiles(&count));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(tableExists(backup, "file_2"));
}

TEST_F(QLNDBMgrTest, RestoreTableIsDroppedAndCreatedAfresh) {
  TaskDatabase* taskDb = manager_.findBackupTaskDb("t");
  ASSERT_NE(taskDb, nullptr);
  ASSERT_NE(taskDb->getRestoreFilesTable(), nullptr);
  ASSERT_TRUE(taskDb->connection()->execute(
      "insert into file_0(id,pid,type,sName,tName,md5,msg,uploadSize) values(1,0,0,?,?,?,?,?)",
      {sqlText("a"), sqlText("b"), sqlText(""), sqlText(""), sqlText("")}));
  taskDb->dropRestoreTable();
  EXPECT_FALSE(tableExists(taskDb, "file_0"));
  // getRestoreTable() is the accessor common to both kinds. The row count of 0 below shows a new
  // table, since the old one held a row.
  ASSERT_NE(taskDb->getRestoreTable(), nullptr);
  EXPECT_EQ(rowCount(taskDb, "file_0"), 0);
}

// Eight threads open and use the same new task databases at once: each uid
// gets one object and one set of tables per version, whoever wins the race.
TEST_F(QLNDBMgrTest, ConcurrentCallersShareOneTaskDatabase) {
  constexpr int kThreads = 8;
  constexpr int kUids = 3;
  constexpr int kVersions = 3;
  // What one thread got. Results are stored here and checked on the main thread after the join.
  // Each thread writes to its own element, so no lock is needed. Slots a thread does not reach
  // stay null.
  struct Seen {
    TaskDatabase* backup[kUids] = {};
    TaskDatabase* sync[kUids] = {};
    std::shared_ptr<VersionTables> tables[kUids][kVersions] = {};
    std::shared_ptr<VersionDriveTable> drives[kUids][kVersions] = {};
    std::shared_ptr<TableBase> restore[kUids] = {};
    bool wrote = true;
  };
  // Sized in full before the threads start and never resized, which keeps each thread's reference
  // to its element valid.
  std::vector<Seen> seen(kThreads);
  // Holds each thread until all eight have arrived, so that the first opens really overlap. Its
  // count must equal the number of threads, or they would wait forever.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop goes on changing it; the rest may be captured by reference,
    // as the threads are joined before those objects go away.
    threads.emplace_back([&, t] {
      Seen& mine = seen[t];
      start.arrive_and_wait();
      for (int u = 0; u < kUids; ++u) {
        const std::string uid = "conc" + std::to_string(u);
        mine.backup[u] = manager_.findBackupTaskDb(uid);
        mine.sync[u] = manager_.findSyncTaskDb(uid);
        if (mine.backup[u] == nullptr || mine.sync[u] == nullptr) continue;
        for (int v = 0; v < kVersions; ++v) {
          // Slot v holds version v + 1, so slots 0 to 2 stand for versions 1 to 3.
          mine.tables[u][v] = mine.backup[u]->getVersionTables(v + 1);
          mine.drives[u][v] = mine.backup[u]->getVersionDriveTable(v + 1);
          auto helper = manager_.makeFilesHelper(uid, v + 1);
          if (helper == nullptr) {
            mine.wrote = false;
            continue;
          }
          const std::string sql = "insert into " + helper->filesTable()->name() +
                                  "(id,pid,type,sName,tName,md5,msg,uploadSize)"
                                  " values(?,0,0,?,?,?,?,?)";
          // The thread number is the row id, so the eight inserts into one table use ids 0 to 7
          // and cannot clash on the primary key. The insert stands left of && so that it still
          // runs after an earlier failure, which `wrote` keeps.
          mine.wrote = mine.backup[u]->connection()->execute(
                           sql, {sqlInt(t), sqlText("n"), sqlText("n"), sqlText(""),
                                 sqlText(""), sqlText("")}) &&
                       mine.wrote;
        }
        mine.restore[u] = mine.sync[u]->getRestoreTable();
        mine.wrote = manager_.makeSyncHelper(uid, 1) != nullptr && mine.wrote;
      }
    });
  }
  // The join also makes the threads' writes to `seen` visible here, so the checks below need no
  // further synchronisation.
  for (auto& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(seen[t].wrote) << "thread " << t;
    for (int u = 0; u < kUids; ++u) {
      // Fatal, because the row counts at the end use these pointers. Comparing each thread with
      // thread 0 is enough to show that all of them got one object.
      ASSERT_NE(seen[t].backup[u], nullptr) << t << "/" << u;
      EXPECT_EQ(seen[t].backup[u], seen[0].backup[u]) << t << "/" << u;
      EXPECT_EQ(seen[t].sync[u], seen[0].sync[u]) << t << "/" << u;
      EXPECT_EQ(seen[t].restore[u], seen[0].restore[u]) << t << "/" << u;
      for (int v = 0; v < kVersions; ++v) {
        EXPECT_NE(seen[t].tables[u][v], nullptr) << t << "/" << u << "/" << v;
        EXPECT_EQ(seen[t].tables[u][v], seen[0].tables[u][v]) << t << "/" << u << "/" << v;
        EXPECT_EQ(seen[t].drives[u][v], seen[0].drives[u][v]) << t << "/" << u << "/" << v;
      }
    }
  }
  for (int u = 0; u < kUids; ++u) {
    for (int v = 1; v <= kVersions; ++v) {
      // One row from each thread: 8 in each of the 9 tables (3 uids with 3 versions). A smaller
      // number would mean a lost insert or a table made anew over a filled one.
      EXPECT_EQ(rowCount(seen[0].backup[u], "file_" + std::to_string(v)), kThreads);
    }
  }
}

}  // namespace
}  // namespace zelkdb
