// Report exports: version summaries, pages of items, error lists with their
// paths, error messages and error flags.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "support/BackupTreeFixture.h"
#include "support/LocalPath.h"
#include "support/ReportsRows.h"
#include "support/TasksRawSql.h"
#include "support/VersionsSupport.h"

namespace zelkdb::testing {
namespace {

using ErrorList = std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>;

struct Expected {
  int id;
  const char* path;
  const char* topName;
};

// How a list joins its paths: file lists build local paths with the system's
// separator ("\\" on Windows), folder lists keep "/". Expected paths are
// written with "/".
enum class Joined { kBySystem, kBySlash };

// Checks the records from index first onward, so a test can seed the list and show that an export
// appends to it. The size is asserted before the loop because list[first + i] is read without a
// bounds check: with first = 1 and three expected entries the list must hold exactly four records.
void expectPaths(const ErrorList& list, std::size_t first, const std::vector<Expected>& expected,
                 Joined joined) {
  ASSERT_EQ(list.size(), first + expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& item = list[first + i];
    EXPECT_EQ(item.id, expected[i].id) << i;
    EXPECT_EQ(item.itemfullpath,
              joined == Joined::kBySystem ? localPath(expected[i].path) : expected[i].path)
        << expected[i].id;
    EXPECT_EQ(item.topName, expected[i].topName) << expected[i].id;
  }
}

// Builds a task row for addTask. The zeroed struct together with the size - 1 copies keeps each
// string terminated, even one that fills its buffer. A curversion of -1 stands for a task that
// names no version, which ErrorFlagByTheVersionRow relies on.
_tag_ZELK_TASK_BASE_INFO makeTask(const wchar_t* uid, int curversion = 1) {
  _tag_ZELK_TASK_BASE_INFO info{};
  std::wcsncpy(info.uid, uid, std::size(info.uid) - 1);
  std::wcsncpy(info.name, L"name", std::size(info.name) - 1);
  std::wcsncpy(info.displayname, L"shown", std::size(info.displayname) - 1);
  info.type = 1;
  info.curversion = curversion;
  return info;
}

// Stores a minimal source and destination for the version through the library. The tests use it to
// get the version row with id = version, which they then overwrite with raw SQL or read flags
// from; an update of a row that does not exist would change nothing.
void createVersion(const wchar_t* uid, int version) {
  auto info = makeTaskInfo<_tag_ZELK_BACKUP_TASK_INFO>({{XR_CLOUD_TYPE_FTP, "src", "n"}},
                                                       {XR_CLOUD_TYPE_DROPBOX, "dst", "m"});
  ASSERT_TRUE(NS_ZELK_DB::setBakTaskInfoInTaskDB(uid, version, info)) << version;
}

class ReportsTest : public BackupTreeTest {};

// ---- error lists -------------------------------------------------------------------

TEST_F(ReportsTest, FileErrorListGivesFullPathsAndKeepsEarlierRecords) {
  // The list starts with one filled record, so an export that cleared the list or wrote from index
  // 0 would be caught. The exported records therefore begin at index 1.
  ErrorList errors(1);
  errors[0].itemfullpath = "the caller's";
  errors[0].id = 10;
  ASSERT_TRUE(NS_ZELK_DB::getLastFileErrCode(kTreeUidW, kTreeVersion, errors));
  // Whole files in a stored status other than 2 and 3; a.txt is three
  // folders deep.
  expectPaths(errors, 1,
              {{10, "Top/Docs/Bob's/a.txt", ""}, {12, "Other/Docs/b.txt", ""}, {14, "Top/c.txt", ""}},
              Joined::kBySystem);
  EXPECT_EQ(errors[0].itemfullpath, "the caller's");
  EXPECT_EQ(errors[1].status, 7);
  EXPECT_EQ(errors[1].tNode, "f-a");
}

TEST_F(ReportsTest, FolderErrorListWalksFromTheFolderItself) {
  // Failed folders usually have no cloud identifier yet.
  ASSERT_TRUE(runOnTable(TaskTables::kBackup, kTreeUid, kTreeVersion, Table::kFolders,
                         "update {table} set code=9, msg='denied', tNode='' where id in (3, 7)"));
  ErrorList errors;
  ASSERT_TRUE(NS_ZELK_DB::getLastFolderErrCode(kTreeUidW, kTreeVersion, errors));
  // A folder's path ends with its own name, unlike a file's, which has the file name after its
  // folders. The name in topName is not part of the path: folder 7 gives "Music" with topName
  // "Drive", not "Drive/Music".
  expectPaths(errors, 0, {{3, "Top/Docs/Bob's", ""}, {7, "Music", "Drive"}}, Joined::kBySlash);
  EXPECT_EQ(errors[0].errorcode, 9u);
  EXPECT_EQ(errors[0].msg, "denied");
  EXPECT_EQ(errors[0].status, 0);
}

// A walk up the parents that loops or meets a missing row must end, and must cost only that item
// its folders. The call still succeeds, the item keeps its bare name with an empty topName, and
// the items after it are still resolved.
TEST_F(ReportsTest, BrokenFolderChainKeepsTheItemsNameAndTheList) {
  // Folders 1 and 2 are each other's parent; 6 has no parent row; 4 lies
  // under the top folder 3.
  ASSERT_TRUE(addFolderRow(TaskTables::kBackup, kTreeUid, 2, 1, 2, "a", 2, 4));
  // Folders 2 and 3 are added without an error code, so they serve only as parents in the walks.
  // Folders 1, 4 and 6 carry code 4 and are the ones the folder list must show.
  ASSERT_TRUE(addFolderRow(TaskTables::kBackup, kTreeUid, 2, 2, 1, "b"));
  ASSERT_TRUE(addFolderRow(TaskTables::kBackup, kTreeUid, 2, 3, 0, "Top"));
  ASSERT_TRUE(addFolderRow(TaskTables::kBackup, kTreeUid, 2, 4, 3, "ok", 2, 4));
  ASSERT_TRUE(addFolderRow(TaskTables::kBackup, kTreeUid, 2, 6, 99, "lost", 2, 4));
  // The walk for cycle.txt goes 1, 2 and back to 1, and the one for gone.txt stops at once at
  // parent 99. For fine.txt it goes 4, 3 and ends at parent 0: folder 3 becomes topName "Top" and
  // only "ok" stays in the path.
  ASSERT_TRUE(addItem(TaskTables::kBackup, kTreeUid, 2, 5, 1, 0, 4, 0, "cycle.txt"));
  ASSERT_TRUE(addItem(TaskTables::kBackup, kTreeUid, 2, 8, 99, 0, 4, 0, "gone.txt"));
  ASSERT_TRUE(addItem(TaskTables::kBackup, kTreeUid, 2, 9, 4, 0, 4, 0, "fine.txt"));
  ErrorList files(1);
  files[0].topName = "the caller's";
  ASSERT_TRUE(NS_ZELK_DB::getLastFileErrCode(kTreeUidW, 2, files));
  expectPaths(files, 1, {{5, "cycle.txt", ""}, {8, "gone.txt", ""}, {9, "ok/fine.txt", "Top"}},
              Joined::kBySystem);
  EXPECT_EQ(files[0].topName, "the caller's");
  ErrorList folders;
  ASSERT_TRUE(NS_ZELK_DB::getLastFolderErrCode(kTreeUidW, 2, folders));
  // The folders in error inside the loop and under the missing parent are listed too, each with
  // just its own name.
  expectPaths(folders, 0, {{1, "a", ""}, {4, "ok", "Top"}, {6, "lost", ""}}, Joined::kBySlash);
}

// With its table gone the query fails, which must differ from a query that finds no errors. Both
// leave the list empty, so a caller can tell them apart only by the return value.
TEST_F(ReportsTest, FailedListQueryIsReported) {
  ASSERT_TRUE(runOnTable(TaskTables::kBackup, kTreeUid, kTreeVersion, Table::kFiles,
                         "drop table {table}"));
  ErrorList errors;
  EXPECT_FALSE(NS_ZELK_DB::getLastFileErrCode(kTreeUidW, kTreeVersion, errors));
  EXPECT_TRUE(errors.empty());
}

// Restore items live in the tables of version 0, but the folders that give their paths belong to
// the version that was restored. That version is read from the record that
// saveVersionToRestoreFolder writes, and it is needed only once there is an item to list.
TEST_F(ReportsTest, RestoreErrorListWalksTheRestoredVersion) {
  ErrorList errors;
  // No unfinished restore item: nothing to walk.
  ASSERT_TRUE(NS_ZELK_DB::getLastFileErrCode(kTreeUidW, 0, errors));
  EXPECT_TRUE(errors.empty());
  // A restore item but no restore version recorded: its path cannot be had.
  ASSERT_TRUE(addItem(TaskTables::kBackup, kTreeUid, 0, 10, 3, 0, 4));
  EXPECT_FALSE(NS_ZELK_DB::getLastFileErrCode(kTreeUidW, 0, errors));
  // The export appends, so the list is emptied before the call whose records are checked from
  // index 0.
  errors.clear();
  ASSERT_TRUE(NS_ZELK_DB::saveVersionToRestoreFolder(kTreeUidW, kTreeVersion));
  ASSERT_TRUE(NS_ZELK_DB::getLastFileErrCode(kTreeUidW, 0, errors));
  expectPaths(errors, 0, {{10, "Top/Docs/Bob's/a.txt", ""}}, Joined::kBySystem);
}

TEST_F(ReportsTest, SyncErrorListJoinsTheFolderNodeAndName) {
  // The last argument is the folder's node, here a full local path. The sync list joins it to the
  // file name in one step, giving "/s/dir/x.txt"; the folder's name "dir" is not added again.
  ASSERT_TRUE(addFolderRow(TaskTables::kSync, "s1", 1, 1, -1, "dir", 2, 0, "", localPath("/s/dir")));
  ASSERT_TRUE(addItem(TaskTables::kSync, "s1", 1, 2, 1, 0, 4, 12, "x.txt", "busy"));
  // Stored status 2 keeps an item out of the list, so only x.txt with status 4 may appear.
  ASSERT_TRUE(addItem(TaskTables::kSync, "s1", 1, 3, 1, 0, 2, 0, "done.txt"));
  ErrorList errors;
  ASSERT_TRUE(NS_ZELK_DB::getSyncLastFileErrCode(L"s1", 1, errors));
  expectPaths(errors, 0, {{2, "/s/dir/x.txt", ""}}, Joined::kBySystem);
  EXPECT_EQ(errors[0].msg, "busy");
  EXPECT_EQ(errors[0].status, 4);
  EXPECT_EQ(errors[0].errorcode, 12u);
}

TEST_F(ReportsTest, SyncErrorListKeepsTheNameOfAnItemWithoutPath) {
  // Restore items of the sync task, walked in the recorded version 1, where
  // item 3 has no row.
  ASSERT_TRUE(addFolderRow(TaskTables::kSync, "s0", 1, 1, -1, "dir", 2, 0, "", localPath("/s/dir")));
  // The row in version 1 supplies the path and has status 2. The row with the same id in version
  // 0, in status 4, is what puts the item on the list.
  ASSERT_TRUE(addItem(TaskTables::kSync, "s0", 1, 2, 1, 0, 2, 0, "x.txt"));
  ASSERT_TRUE(addItem(TaskTables::kSync, "s0", 0, 2, 1, 0, 4, 0, "x.txt"));
  ASSERT_TRUE(addItem(TaskTables::kSync, "s0", 0, 3, 1, 0, 4, 0, "y.txt"));
  // Item 4 comes after item 3, whose path cannot be found, and so shows that the export goes on
  // and still resolves later items. The call as a whole succeeds, in contrast to a restore with no
  // recorded version.
  ASSERT_TRUE(addItem(TaskTables::kSync, "s0", 0, 4, 1, 0, 4, 0, "x.txt"));
  ASSERT_TRUE(addItem(TaskTables::kSync, "s0", 1, 4, 1, 0, 2, 0, "x.txt"));
  ASSERT_TRUE(NS_ZELK_DB::saveSyncVersionToRestoreFolder(L"s0", 1));
  ErrorList errors;
  ASSERT_TRUE(NS_ZELK_DB::getSyncLastFileErrCode(L"s0", 0, errors));
  expectPaths(errors, 0, {{2, "/s/dir/x.txt", ""}, {3, "y.txt", ""}, {4, "/s/dir/x.txt", ""}},
              Joined::kBySystem);
}

TEST_F(ReportsTest, DeeplyNestedJsonIsAnUnreadableRecord) {
  // Beyond the JSON reader's nesting limit: the reader throws, which must
  // never leave an export.
  const std::string deep = std::string(3000, '[') + std::string(3000, ']');
  int version = 7;
  bool has = true;

  // The task row must name version 1: with -1 the look-up would answer before it reads any JSON.
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"deep", 1)));
  createVersion(L"deep", 1);
  // The text is written straight into the task file. It consists of brackets only, so it can stand
  // inside the quoted SQL literal without escaping.
  ASSERT_TRUE(rawExec(backupTaskPath("deep"),
                      "update version set diffjson='" + deep + "' where id=1"));
  EXPECT_EQ(NS_ZELK_DB::getInstance()->isHasErrorListByVersionTable(
                L"deep", static_cast<ZELK_TASK_TYPE>(1), version, has),
            225595474u);

  const wchar_t* sync = L"deepSync";
  auto info = makeTaskInfo<_tag_ZELK_SYNC_TASK_INFO>({{XR_CLOUD_TYPE_FTP, "src", "n"}},
                                                     {XR_CLOUD_TYPE_DROPBOX, "dst", "m"});
  ASSERT_TRUE(NS_ZELK_DB::setSyncTaskInfoInTaskDB(sync, 1, info));
  ASSERT_TRUE(NS_ZELK_DB::updateSyncTaskVersionDiffJson(sync, 1, deep));
  // The sync look-up meets the same text and reports it with a code of its own, so the two checks
  // cannot share one expected value.
  EXPECT_EQ(NS_ZELK_DB::getInstance()->isHasErrorListByVersionTable_Sync(
                sync, static_cast<ZELK_TASK_TYPE>(4), version, has),
            231952466u);

  // The restore version of the sync task, stored as the same kind of text.
  ASSERT_TRUE(NS_ZELK_DB::saveSyncVersionToRestoreFolder(sync, 1));
  // Row -2 of the version 0 folders table keeps the restore version in its msg column. The save
  // just before creates that row; without it this update would match nothing and the reads below
  // would find no record at all.
  ASSERT_TRUE(runOnTable(TaskTables::kSync, "deepSync", 0, Table::kFolders,
                         "update {table} set msg=? where id=-2", {sqlText(deep)}));
  EXPECT_EQ(NS_ZELK_DB::getLastSyncRsetoryVersion(sync, version), 403591295u);
  EXPECT_EQ(version, -1);
  // The list needs the restore version only when there is an item to resolve. Without this row the
  // call could succeed without touching the unreadable record.
  ASSERT_TRUE(addItem(TaskTables::kSync, "deepSync", 0, 1, 1, 0, 4));
  ErrorList errors;
  EXPECT_FALSE(NS_ZELK_DB::getSyncLastFileErrCode(sync, 0, errors));
}

// ---- messages and flags ------------------------------------------------------------

TEST_F(ReportsTest, LastErrMsgPrefersTheFolder) {
  ASSERT_TRUE(addItem(TaskTables::kBackup, "m1", 1, 1, 0, 0, 4, 42, "f", "file says"));
  ASSERT_TRUE(addFolderRow(TaskTables::kBackup, "m1", 1, 1, -1, "d", 2, 42, "folder says"));
  ASSERT_TRUE(addItem(TaskTables::kBackup, "m1", 1, 2, 0, 0, 4, 43, "g", "only file"));
  struct Case {
    int code;
    const char* msg;
  };
  // Code 42 is on both a file and a folder, and the folder's message wins; 43 is on a file only.
  // No row has 99, so the caller's text stays, and the call still returns true.
  static const Case kCases[] = {{42, "folder says"}, {43, "only file"}, {99, "keep"}};
  for (const Case& c : kCases) {
    std::string msg = "keep";
    ASSERT_TRUE(NS_ZELK_DB::getLastErrMsg(L"m1", 1, c.code, msg)) << c.code;
    EXPECT_EQ(msg, c.msg) << c.code;
  }
}

// Row -2 of folder_0 records the last restore's version (code 0): it is not
// an item and gives no message; real rows of code 0 still do.
TEST_F(ReportsTest, LastErrMsgNeverComesFromTheRestoreVersionRow) {
  ASSERT_TRUE(NS_ZELK_DB::saveVersionToRestoreFolder(L"m0", 5));
  // Outside version 0 a folder -2 is an ordinary folder.
  ASSERT_TRUE(addFolderRow(TaskTables::kBackup, "m0", 1, -2, -1, "d", 2, 0, "minus two"));
  struct Case {
    const char* add;  // the row added before the look-up
    int version;
    const char* msg;
  };
  // The cases run in order on the same rows, and what one adds stays for the next. "folder zero"
  // is looked up while "file zero" is still there, so that case also shows that the folder is
  // preferred. The first case must come before both additions.
  static const Case kCases[] = {
      {"", 0, "keep"},
      {"file", 0, "file zero"},
      {"folder", 0, "folder zero"},
      {"", 1, "minus two"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.msg);
    if (std::string(c.add) == "file") {
      ASSERT_TRUE(addItem(TaskTables::kBackup, "m0", 0, 1, 1, 0, 4, 0, "f", "file zero"));
    } else if (std::string(c.add) == "folder") {
      ASSERT_TRUE(addFolderRow(TaskTables::kBackup, "m0", 0, 3, -1, "d", 2, 0, "folder zero"));
    }
    std::string msg = "keep";
    ASSERT_TRUE(NS_ZELK_DB::getLastErrMsg(L"m0", c.version, 0, msg));
    EXPECT_EQ(msg, c.msg);
  }
}

TEST_F(ReportsTest, ErrorFlagByTheFilesTable) {
  // Both outputs start with values the call must replace, so an output left unwritten would fail
  // the checks.
  int version = 99;
  bool has = true;
  // No version row yet.
  ASSERT_EQ(NS_ZELK_DB::getInstance()->isHasErrorList(L"f1", version, has), 0u);
  EXPECT_EQ(version, -1);
  EXPECT_FALSE(has);

  createVersion(L"f1", 1);
  // Stored statuses 2 and 3 do not count as errors, so a version with only such rows must give
  // false.
  ASSERT_TRUE(addItem(TaskTables::kBackup, "f1", 1, 1, 0, 0, 2));
  ASSERT_TRUE(addItem(TaskTables::kBackup, "f1", 1, 2, 0, 0, 3));
  ASSERT_EQ(NS_ZELK_DB::getInstance()->isHasErrorList(L"f1", version, has), 0u);
  EXPECT_EQ(version, 1);
  EXPECT_FALSE(has);
  // A chunk in retry counts, although the error list shows whole files only.
  ASSERT_TRUE(addItem(TaskTables::kBackup, "f1", 1, 3, 1, 2, 4));
  ASSERT_EQ(NS_ZELK_DB::getInstance()->isHasErrorList(L"f1", version, has), 0u);
  EXPECT_TRUE(has);
  ErrorList errors;
  // The flag can therefore be true while the list is empty. Code that shows the list must not take
  // the flag as a promise that it has entries.
  ASSERT_TRUE(NS_ZELK_DB::getLastFileErrCode(L"f1", 1, errors));
  EXPECT_TRUE(errors.empty());
}

TEST_F(ReportsTest, RestoreErrorFlags) {
  bool has = false;
  // Status 0 is enough to raise the flag: an item that is merely waiting counts as well as a
  // failed one.
  ASSERT_TRUE(addItem(TaskTables::kBackup, "r1", 0, 1, 0, 0, 0));
  EXPECT_EQ(NS_ZELK_DB::getInstance()->isRestoreTaskHasErrorList(L"r1", has), 0u);
  EXPECT_TRUE(has);
  has = true;
  ASSERT_TRUE(addItem(TaskTables::kSync, "r2", 0, 1, 0, 0, 3));
  EXPECT_EQ(NS_ZELK_DB::isRestoreSyncTaskHasErrorList(L"r2", has), 0u);
  EXPECT_FALSE(has);

  // A task file that cannot be opened is a failure to look, as for backup.
  ASSERT_TRUE(std::filesystem::create_directories(syncTaskPath("r3")));
  ASSERT_TRUE(std::filesystem::create_directories(backupTaskPath("r3")));
  // A directory now stands where each task file would be, so neither can be opened as a database.
  // The flag is set to true first to show that a failed look-up leaves it as the caller had it;
  // the return code has to be checked before the flag.
  has = true;
  EXPECT_EQ(NS_ZELK_DB::isRestoreSyncTaskHasErrorList(L"r3", has), 233459794u);
  EXPECT_EQ(NS_ZELK_DB::getInstance()->isRestoreTaskHasErrorList(L"r3", has), 233459794u);
  EXPECT_TRUE(has);
}

TEST_F(ReportsTest, ErrorFlagByTheVersionRow) {
  // The task row names no version: answered without opening the task file.
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"none", -1)));
  int version = 5;
  bool has = true;
  EXPECT_EQ(NS_ZELK_DB::getInstance()->isHasErrorListByVersionTable(
                L"none", static_cast<ZELK_TASK_TYPE>(1), version, has),
            0u);
  EXPECT_EQ(version, -1);
  EXPECT_FALSE(has);
  // Asking for the flag of a task without a version must not bring a task file into being.
  EXPECT_FALSE(std::filesystem::exists(backupTaskPath("none")));

  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"v1", 1)));
  createVersion(L"v1", 1);
  struct Case {
    const char* diffjson;
    unsigned int code;
    bool has;
  };
  // The flag may be a number or a boolean. A missing key, or valid JSON that is not an object,
  // means no errors and is success. Empty text and unreadable text are failures, each with a code
  // of its own, and the has value of those two cases is not compared.
  static const Case kCases[] = {
      {"", 223694930u, false},
      {"{\"size\":0,\"count\":0,\"totalfile\":0,\"totalsize\":0,\"bIsExistErrorList\":1}", 0u, true},
      {"{\"size\":0,\"bIsExistErrorList\":0}", 0u, false},
      {"{\"size\":0}", 0u, false},
      {"{\"bIsExistErrorList\":true}", 0u, true},
      {"[1, 2]", 0u, false},
      {"not json", 225595474u, false},
  };
  for (const Case& c : kCases) {
    ASSERT_TRUE(rawExec(backupTaskPath("v1"), std::string("update version set diffjson='") +
                                                  c.diffjson + "' where id=1"))
        << c.diffjson;
    version = 7;
    // The flag starts as the opposite of the expected value, so a call that did not write it would
    // fail the check.
    has = !c.has;
    EXPECT_EQ(NS_ZELK_DB::getInstance()->isHasErrorListByVersionTable(
                  L"v1", static_cast<ZELK_TASK_TYPE>(1), version, has),
              c.code)
        << c.diffjson;
    if (c.code == 0) {
      EXPECT_EQ(version, 1) << c.diffjson;
      EXPECT_EQ(has, c.has) << c.diffjson;
    }
  }
}

// ---- summaries and pages -------------------------------------------------------------

TEST_F(ReportsTest, VersionSummaryCombinesTaskRowAndVersionRow) {
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"v1", 1)));
  createVersion(L"v1", 1);
  // The figures after the version are count 3, size 100, total files 5 and total size 500, as the
  // checks below read them back. All four differ, so swapped fields would show.
  ASSERT_TRUE(NS_ZELK_DB::updateVersionSuccessFileInfo(L"v1", 1, 3, 100, 5, 500, false));
  struct Case {
    int type;
    bool timesWritten;
  };
  // Only the task type changes between the cases; the stored rows are the same. Types 1 and 2 must
  // overwrite startTime, while type 3 must leave the caller's -9 in place.
  static const Case kCases[] = {{1, true}, {2, true}, {3, false}};
  for (const Case& c : kCases) {
    _tag_ZELK_WEB_TASK_VERSION_UPDATE_INFO info{};
    info.startTime = -9;
    info.execTime = -9;
    info.selected = true;
    ASSERT_TRUE(NS_ZELK_DB::getTaskVersionInfo(1, L"v1", static_cast<ZELK_TASK_TYPE>(c.type), info))
        << c.type;
    EXPECT_EQ(info.versionText, "1");
    EXPECT_EQ(info.taskName, "name");
    EXPECT_EQ(info.taskUid, "v1");
    EXPECT_EQ(info.size, 100);
    EXPECT_EQ(info.count, 3);
    EXPECT_EQ(info.totalfile, 5);
    EXPECT_EQ(info.totalsize, 500);
    EXPECT_FALSE(info.selected);
    EXPECT_FALSE(info.drives.empty());
    EXPECT_EQ(info.id, 1);
    EXPECT_FALSE(info.diffjson.empty());
    EXPECT_EQ(info.startTime != -9, c.timesWritten) << c.type;
  }
  _tag_ZELK_WEB_TASK_VERSION_UPDATE_INFO missing{};
  // The task exists but has no version 4, and that alone makes the summary fail.
  EXPECT_FALSE(NS_ZELK_DB::getTaskVersionInfo(4, L"v1", static_cast<ZELK_TASK_TYPE>(1), missing));
}

TEST_F(ReportsTest, PageFromTheEndGivesLastFilesAndFirstFolders) {
  _tag_ZELK_TASK_FILES_FOLADERS_INFO page;
  // The page size is 2 and the offset -1. For files this takes the end of the table, in ascending
  // order (16, 17); for folders it gives the first rows (1, 2). The version comes before the
  // task's uid here, unlike in the error list calls.
  ASSERT_TRUE(NS_ZELK_DB::getTaskFilesFoldersInfo(kTreeVersion, kTreeUidW, 2, -1, page));
  ASSERT_EQ(page.files.size(), 2u);
  EXPECT_EQ(page.files[0].id, 16);
  EXPECT_EQ(page.files[1].id, 17);
  ASSERT_EQ(page.folders.size(), 2u);
  EXPECT_EQ(page.folders[0].id, 1);
  EXPECT_EQ(page.folders[1].id, 2);
}

}  // namespace
}  // namespace zelkdb::testing
