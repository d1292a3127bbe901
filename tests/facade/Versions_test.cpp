// Backup versions through the exports: version numbers, version rows written
// from task-info records, stages, deletion, files upgraded from older
// layouts, task-info records and the task-row fields of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/TextUtils.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"
#include "support/TasksRawSql.h"
#include "support/VersionsSupport.h"

namespace zelkdb::testing {
namespace {

// Works on the single backup task bak1: the exports take its wide uid, while the peek helpers take
// the path of its database file.
class VersionsTest : public LibraryTest {
 protected:
  const wchar_t* uid = L"bak1";
  std::string taskPath() const { return backupTaskPath("bak1"); }

  bool hasTable(const std::string& name) const {
    std::vector<std::string> names = peekTableNames(taskPath());
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  // Writes one version with one source and one destination. It returns void because ASSERT_TRUE
  // needs that, so a failure shows in the test result and not in a return value.
  void createVersion(int version) {
    auto info = makeTaskInfo<_tag_ZELK_BACKUP_TASK_INFO>({{XR_CLOUD_TYPE_FTP, "src", "n"}},
                                                         {XR_CLOUD_TYPE_DROPBOX, "dst", "m"});
    ASSERT_TRUE(NS_ZELK_DB::setBakTaskInfoInTaskDB(uid, version, info)) << version;
  }
};

TEST_F(VersionsTest, NewTaskDatabaseAnswersEmptyVersionNumbers) {
  // The outputs start at 99, a value no answer has, so each check proves that the call wrote its
  // output.
  int cur = 99, next = 99, last = 99, last2 = 99, succ = 99;
  // Must come first, since it creates the task database; getBakCurVersion on a missing file would
  // fail.
  EXPECT_TRUE(NS_ZELK_DB::getBakNextVersion(uid, next));
  EXPECT_EQ(next, 1);
  EXPECT_TRUE(NS_ZELK_DB::getBakCurVersion(uid, cur));
  EXPECT_EQ(cur, 0);
  EXPECT_TRUE(NS_ZELK_DB::getBakLastVersion(uid, last));
  EXPECT_EQ(last, -1);
  // This variant returns a numeric code with 0 for success, not a bool, and reports an empty table
  // as -1 in the output.
  EXPECT_EQ(NS_ZELK_DB::getBakLastVersion2(uid, last2), 0u);
  EXPECT_EQ(last2, -1);
  EXPECT_TRUE(NS_ZELK_DB::getBakLastSuccVersion(uid, succ));
  EXPECT_EQ(succ, -1);
}

TEST_F(VersionsTest, CurrentVersionOfMissingFileIsMinusOneAndCreatesNothing) {
  int cur = 5;
  EXPECT_FALSE(NS_ZELK_DB::getBakCurVersion(L"nofile", cur));
  // The output is overwritten although the call fails, so a caller cannot keep an earlier number
  // in it.
  EXPECT_EQ(cur, -1);
  EXPECT_FALSE(isFile(backupTaskPath("nofile")));
}

TEST_F(VersionsTest, VersionRowFromTaskInfo) {
  // Sources b, a and b again, and an extra destination that repeats d0 under another node, to show
  // where duplicates are dropped and where they are kept.
  auto info = makeTaskInfo<_tag_ZELK_BACKUP_TASK_INFO>(
      {{XR_CLOUD_TYPE_FTP, "b", "n1"},
       {XR_CLOUD_TYPE_FTP, "a", "n2"},
       {XR_CLOUD_TYPE_FTP, "b", "n1"}},
      {XR_CLOUD_TYPE_DROPBOX, "d0", "m"},
      {{XR_CLOUD_TYPE_DROPBOX, "d0", "other node"}, {XR_CLOUD_TYPE_ONEDRIVE, "d2", "x"}}, 1234);
  ASSERT_TRUE(NS_ZELK_DB::setBakTaskInfoInTaskDB(uid, 1, info));
  PeekRows rows =
      peekRows(taskPath(),
               "select type,date,status,fromjson,tojson,diffjson,oldstatus from version "
               "where id=1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "backup");
  EXPECT_EQ(rows[0][1], "1234");
  EXPECT_EQ(rows[0][2], "create");
  // The source ids are made distinct, sorted and joined into one array element: b, a, b becomes
  // "a,b".
  EXPECT_EQ(rows[0][3], "[\"a,b\"]");
  // Destinations get one element each, in order and with duplicates: the main d0, then the
  // additional d0 and d2.
  EXPECT_EQ(rows[0][4], "[\"d0\",\"d0\",\"d2\"]");
  EXPECT_EQ(rows[0][5], "");
  EXPECT_EQ(rows[0][6], "");
  // First source, the main destination and one more destination drive: the
  // additional destination on d0 matches by type and did.
  PeekRows drives = peekRows(taskPath(), "select id,did,type,node from drive_1 order by id");
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0][1], "b");
  EXPECT_EQ(drives[0][2], "FTP");
  EXPECT_EQ(drives[1][1], "d0");
  EXPECT_EQ(drives[2][1], "d2");
  EXPECT_EQ(drives[2][2], "OneDrive");

  unsigned int count = 0, size = 0;
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskSrcCnt(uid, 1, count));
  // Counts the distinct ids in fromjson, so three source entries give 2.
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskInfoSize(uid, 1, size));
  EXPECT_EQ(size, 21880u);
}

TEST_F(VersionsTest, TaskInfoWithoutSourceWritesNothing) {
  auto info = makeTaskInfo<_tag_ZELK_BACKUP_TASK_INFO>({}, {XR_CLOUD_TYPE_FTP, "d", "n"});
  EXPECT_FALSE(NS_ZELK_DB::setBakTaskInfoInTaskDB(uid, 1, info));
  // A count of 0, and not a missing value, shows that the tables exist and only the rows are
  // absent.
  EXPECT_EQ(peekCell(taskPath(), "select count(*) from version"), "0");
  EXPECT_EQ(peekCell(taskPath(), "select count(*) from drive_1"), "0");
}

TEST_F(VersionsTest, StageTextsBothWays) {
  // One trip through the status column: stage and code choose the stored text, and the text alone
  // decides what is read back. Texts are shared, so the stage read can differ from the stage
  // written.
  struct Case {
    ZELK_TASKTRANS_STAGE stage;
    int code;
    const char* text;
    ZELK_TASKTRANS_STAGE readBack;
  };
  // QUEUED and RESTART are both stored as "create" and come back as CREATE. Code 20490 changes the
  // text only for SUCCESS, to "canceld", which still reads as SUCCESS; FAIL with the same code
  // stays "fail". NONE, IDLE and numbers outside the known stages store an empty text, which reads
  // as UNKNOWN, whereas UNKNOWN itself stores "create".
  static const Case kCases[] = {
      {ZELK_TASKTRANS_STAGE_UNKNOWN, 0, "create", ZELK_TASKTRANS_STAGE_CREATE},
      {ZELK_TASKTRANS_STAGE_NONE, 0, "", ZELK_TASKTRANS_STAGE_UNKNOWN},
      {ZELK_TASKTRANS_STAGE_IDLE, 0, "", ZELK_TASKTRANS_STAGE_UNKNOWN},
      {ZELK_TASKTRANS_STAGE_QUEUED, 0, "create", ZELK_TASKTRANS_STAGE_CREATE},
      {ZELK_TASKTRANS_STAGE_PARSE, 0, "parse", ZELK_TASKTRANS_STAGE_PARSE},
      {ZELK_TASKTRANS_STAGE_INIT, 0, "init", ZELK_TASKTRANS_STAGE_INIT},
      {ZELK_TASKTRANS_STAGE_SUCCESS, 0, "success", ZELK_TASKTRANS_STAGE_SUCCESS},
      {ZELK_TASKTRANS_STAGE_SUCCESS, 20490, "canceld", ZELK_TASKTRANS_STAGE_SUCCESS},
      {ZELK_TASKTRANS_STAGE_FAIL, 20490, "fail", ZELK_TASKTRANS_STAGE_FAIL},
      {ZELK_TASKTRANS_STAGE_RESTART, 0, "create", ZELK_TASKTRANS_STAGE_CREATE},
      {static_cast<ZELK_TASKTRANS_STAGE>(9), 0, "", ZELK_TASKTRANS_STAGE_UNKNOWN},
      {static_cast<ZELK_TASKTRANS_STAGE>(-2), 0, "", ZELK_TASKTRANS_STAGE_UNKNOWN},
  };
  // All cases reuse this row, each overwriting both status columns.
  createVersion(1);
  for (const Case& c : kCases) {
    ASSERT_TRUE(NS_ZELK_DB::updateBakTaskStage(uid, 1, c.stage, c.code)) << c.stage;
    // The old stage goes through the same mapping but into oldstatus, so both columns must hold
    // the same text.
    ASSERT_TRUE(NS_ZELK_DB::updateBakTaskOldStage(uid, 1, c.stage, c.code)) << c.stage;
    std::string text = "x";
    // No case expects NONE back, so a getter that returns true without writing its output is
    // caught.
    ZELK_TASKTRANS_STAGE stage = ZELK_TASKTRANS_STAGE_NONE, old = ZELK_TASKTRANS_STAGE_NONE,
                         fromTable = ZELK_TASKTRANS_STAGE_NONE;
    EXPECT_TRUE(NS_ZELK_DB::getBakTaskStageStr(uid, 1, text));
    EXPECT_EQ(text, c.text) << c.stage << "/" << c.code;
    EXPECT_TRUE(NS_ZELK_DB::getBakTaskStage(uid, 1, stage));
    EXPECT_EQ(stage, c.readBack) << c.stage << "/" << c.code;
    EXPECT_TRUE(NS_ZELK_DB::getBakTaskStageFromVerTable(uid, 1, fromTable));
    EXPECT_EQ(fromTable, c.readBack);
    EXPECT_TRUE(NS_ZELK_DB::getBakTaskOldStage(uid, 1, old));
    EXPECT_EQ(old, c.readBack);
    EXPECT_EQ(peekCell(taskPath(), "select oldstatus from version where id=1"), c.text);
  }
  // A text differing only in letter case is not a stage.
  ASSERT_TRUE(peekExecute(taskPath(), "update version set status='Success' where id=1"));
  ZELK_TASKTRANS_STAGE stage = ZELK_TASKTRANS_STAGE_NONE;
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskStage(uid, 1, stage));
  EXPECT_EQ(stage, ZELK_TASKTRANS_STAGE_UNKNOWN);
  // No row: false, output untouched.
  std::string text = "kept";
  EXPECT_FALSE(NS_ZELK_DB::getBakTaskStageStr(uid, 7, text));
  EXPECT_EQ(text, "kept");
}

TEST_F(VersionsTest, CancelledVersionCountsAsLastSuccessful) {
  for (int v : {1, 2, 3}) createVersion(v);
  // Stores "canceld", as the stage table above shows. The rows are then create, canceld and fail,
  // so version 2 is the last success while version 3 is the last overall.
  ASSERT_TRUE(NS_ZELK_DB::updateBakTaskStage(uid, 2, ZELK_TASKTRANS_STAGE_SUCCESS, 20490));
  ASSERT_TRUE(NS_ZELK_DB::updateBakTaskStage(uid, 3, ZELK_TASKTRANS_STAGE_FAIL, 0));
  int succ = 0, last = 0, next = 0;
  EXPECT_TRUE(NS_ZELK_DB::getBakLastSuccVersion(uid, succ));
  EXPECT_EQ(succ, 2);
  EXPECT_TRUE(NS_ZELK_DB::getBakLastVersion(uid, last));
  EXPECT_EQ(last, 3);
  EXPECT_TRUE(NS_ZELK_DB::getBakNewVersion(uid, next));
  EXPECT_EQ(next, 4);
  // The set starts with 42 to show that the versions are added to it and that earlier members
  // stay.
  std::set<int> versions{42};
  EXPECT_TRUE(NS_ZELK_DB::getBakVersions(uid, versions));
  EXPECT_EQ(versions, (std::set<int>{1, 2, 3, 42}));
}

// A version with one source drive and the destination `dest`, its files and
// folders tables made (the count creates them).
bool writeBackupVersion(const wchar_t* uid, int version, const char* dest) {
  const auto info = makeTaskInfo<_tag_ZELK_BACKUP_TASK_INFO>({{XR_CLOUD_TYPE_FTP, "src", "n"}},
                                                             {XR_CLOUD_TYPE_DROPBOX, dest, "m"});
  int files = 0;
  // The count runs only once the version is written; its number is not used.
  return NS_ZELK_DB::setBakTaskInfoInTaskDB(uid, version, info) &&
         NS_ZELK_DB::getBakFilesNum(uid, version, files);
}

// Needs no count call: the test below finds file_3 and folder_3 straight after
// setSyncTaskInfoInTaskDB.
bool writeSyncVersion(const wchar_t* uid, int version, const char* dest) {
  const auto info = makeTaskInfo<_tag_ZELK_SYNC_TASK_INFO>({{XR_CLOUD_TYPE_FTP, "src", "n"}},
                                                           {XR_CLOUD_TYPE_DROPBOX, dest, "m"});
  return NS_ZELK_DB::setSyncTaskInfoInTaskDB(uid, version, info);
}

// Closes the task database so that the next export has to open it again. The cast is there because
// the method takes a non-const pointer. As a plain function it fits the release field of the
// test's Case.
void releaseBackupTask(const wchar_t* uid) {
  NS_ZELK_DB::getInstance()->closeTaskDB2(const_cast<wchar_t*>(uid));
}

void releaseSyncTask(const wchar_t* uid) {
  NS_ZELK_DB::getInstance()->closeSyncTaskDB2(const_cast<wchar_t*>(uid));
}

// Deleting a version removes every table of it, also those this process
// never opened, so that a later version of the same number starts empty.
TEST_F(VersionsTest, DeletedVersionLeavesNoTableForTheNextOfItsNumber) {
  // Backup and sync offer matching calls, so function pointers let one loop put both through the
  // same steps.
  struct Case {
    const char* kind;
    std::string path;
    bool (*write)(const wchar_t*, int, const char* dest);
    bool (*remove)(const wchar_t*, int);
    void (*release)(const wchar_t*);
    bool (*drive)(const wchar_t*, const int& version, const int& id, _tag_ZELK_DRIVE_ITEM&);
  };
  const Case kCases[] = {
      {"backup", taskPath(), writeBackupVersion, NS_ZELK_DB::delBakVersion, releaseBackupTask,
       NS_ZELK_DB::getTaskCloudInfoById},
      {"sync", syncTaskPath("bak1"), writeSyncVersion, NS_ZELK_DB::delSyncVersion, releaseSyncTask,
       NS_ZELK_DB::getSyncTaskCloudInfoById},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind);
    // Reads the file anew on each call and returns the names found, in this fixed order and each
    // followed by a space, so one string comparison covers both present and absent tables.
    auto tables = [&c] {
      std::vector<std::string> names = peekTableNames(c.path);
      std::string joined;
      for (const char* name : {"drive_1", "drive_3", "file_3", "folder_3"}) {
        if (std::find(names.begin(), names.end(), name) != names.end())
          joined += name + std::string(" ");
      }
      return joined;
    };
    ASSERT_TRUE(c.write(uid, 1, "first"));
    // A destination name unlike the later one, so that a leftover row in drive_3 can be told from
    // a new one.
    ASSERT_TRUE(c.write(uid, 3, "old-dest"));
    EXPECT_EQ(tables(), "drive_1 drive_3 file_3 folder_3 ");
    // A new process: none of the version's tables is open.
    c.release(uid);
    EXPECT_TRUE(c.remove(uid, 3));
    EXPECT_EQ(tables(), "drive_1 ");
    EXPECT_EQ(peekCell(c.path, "select count(*) from version where id=3"), "0");

    ASSERT_TRUE(c.write(uid, 3, "new-dest"));
    // The list holds exactly the two new drives; had the old table survived, old-dest could still
    // be in it.
    EXPECT_EQ(peekCell(c.path, "select group_concat(did, ',') from drive_3"), "src,new-dest");
    // Version 0 has no drive table of its own: deleting it keeps drive_1,
    // the drives of version 1, also when version 0 has read them.
    _tag_ZELK_DRIVE_ITEM drive{};
    // Id 2 is the destination, the second drive written. Version 0 gets it from drive_1, which is
    // why deleting version 0 must not drop that table.
    ASSERT_TRUE(c.drive(uid, 0, 2, drive));
    EXPECT_EQ(drive.did, "first");
    EXPECT_TRUE(c.remove(uid, 0));
    EXPECT_EQ(peekCell(c.path, "select group_concat(did, ',') from drive_1"), "src,first");
    ASSERT_TRUE(c.drive(uid, 1, 2, drive));
    // A version that never had tables still deletes.
    EXPECT_TRUE(c.remove(uid, 8));
  }
}

TEST_F(VersionsTest, NextVersionSkipsRowZeroAndRecoveryRows) {
  int next = 0;
  ASSERT_TRUE(NS_ZELK_DB::getBakNextVersion(uid, next));  // opens the file
  // Adds rows 0 and -2 by SQL, both of type recovery. Neither may raise the next number, which
  // stays 1.
  ASSERT_TRUE(peekExecute(taskPath(),
                          "insert into version values(0,'recovery',0,'create','','','',''),"
                          "(-2,'recovery',0,'create','','','','')"));
  ASSERT_TRUE(NS_ZELK_DB::getBakNextVersion(uid, next));
  EXPECT_EQ(next, 1);
  // Writing the next version makes a backup row.
  createVersion(next);
  EXPECT_EQ(peekCell(taskPath(), "select type from version where id=1"), "backup");
  int last2 = 0;
  EXPECT_EQ(NS_ZELK_DB::getBakLastVersion2(uid, last2), 0u);
  EXPECT_EQ(last2, 1);
}

TEST_F(VersionsTest, RowsOfUpgradedFileAreStillListed) {
  // A version table from before diffjson and oldstatus existed.
  ASSERT_TRUE(ensureFolder(dbFolder()));
  ASSERT_TRUE(rawExec(taskPath(),
                      "create table version(id integer not null,type varchar(20) not null,"
                      "date integer,status varchar(20) not null,fromjson varchar(2048) not null,"
                      "tojson varchar(2048) not null,PRIMARY KEY(id))"));
  ASSERT_TRUE(peekExecute(taskPath(),
                          "insert into version values(1,'backup',10,'success','[\"a\"]','[\"d\"]'),"
                          "(2,'backup',NULL,'fail','[\"a\"]','[\"d\"]'),"
                          "(3,'backup',30,'fail','[\"a\"]','[\"d\"]')"));
  int succ = 0, last = 0;
  EXPECT_TRUE(NS_ZELK_DB::getBakLastSuccVersion(uid, succ));
  // Only row 1 has the status success, so the later failed rows do not count.
  EXPECT_EQ(succ, 1);
  // Row 2 (NULL date) is skipped, not the end of the list.
  EXPECT_TRUE(NS_ZELK_DB::getBakLastVersion(uid, last));
  EXPECT_EQ(last, 3);
  unsigned int count = 0;
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskSrcCnt(uid, 1, count));
  EXPECT_EQ(count, 1u);
  // The row with the NULL date is skipped here too, so version 2 counts as not found.
  EXPECT_FALSE(NS_ZELK_DB::getBakTaskSrcCnt(uid, 2, count));
  // Starts at INIT to show the write: an upgraded row has no old status text, which reads as
  // UNKNOWN.
  ZELK_TASKTRANS_STAGE old = ZELK_TASKTRANS_STAGE_INIT;
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskOldStage(uid, 1, old));
  EXPECT_EQ(old, ZELK_TASKTRANS_STAGE_UNKNOWN);
}

TEST_F(VersionsTest, AllocatedTaskInfoIsFilledAndFreed) {
  // getBakTaskInfo needs two rows: this one in the main database, which supplies the names, and
  // the version row in the task database.
  ASSERT_TRUE(insertRawTaskRow(mainDbPath(), "bak1", 1, "Nightly", "Nightly copy"));
  createVersion(1);
  _tag_ZELK_BACKUP_TASK_INFO* info = nullptr;
  // The library allocates the record and the caller owns it, so each success must be paired with
  // one freeTaskInfo.
  ASSERT_TRUE(NS_ZELK_DB::getBakTaskInfo(uid, 1, &info));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->index, -1);
  EXPECT_EQ(info->formatversion, 256);
  EXPECT_EQ(info->refversion, -1);
  EXPECT_EQ(info->tasktype, 1);
  EXPECT_STREQ(info->taskuid, L"bak1");
  EXPECT_STREQ(info->taskname, L"Nightly");
  EXPECT_STREQ(info->displayname, L"Nightly copy");
  // The version was written with one source, but this call does not fill the list.
  EXPECT_TRUE(info->sources.empty());
  NS_ZELK_DB::freeTaskInfo(info);
  // Freeing null is allowed; the cast gives the bare nullptr its record type.
  NS_ZELK_DB::freeTaskInfo(static_cast<_tag_ZELK_BACKUP_TASK_INFO*>(nullptr));

  // No version row, or no task row: false and the pointer untouched.
  _tag_ZELK_BACKUP_TASK_INFO* none = nullptr;
  EXPECT_FALSE(NS_ZELK_DB::getBakTaskInfo(uid, 2, &none));
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(NS_ZELK_DB::getBakTaskInfo(L"other", 1, &none));
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(
      NS_ZELK_DB::getBakTaskInfo(uid, 1, static_cast<_tag_ZELK_BACKUP_TASK_INFO**>(nullptr)));

  // Only the date is filled in: the 7 put into version beforehand is still there after the call.
  _tag_ZELK_BACK_TASK_VERSION_INFO versionInfo{7, 0};
  ASSERT_TRUE(NS_ZELK_DB::updateBakTaskExecTime(uid, 1, 5555));
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskVersionInfo(uid, 1, versionInfo));
  EXPECT_EQ(versionInfo.date, 5555);
  EXPECT_EQ(versionInfo.version, 7);
}

TEST_F(VersionsTest, SetTaskInfoWritesDisplayNameAndValidFlagToTaskRow) {
  ASSERT_TRUE(insertRawTaskRow(mainDbPath(), "bak1", 1, "n", "old"));
  // Clears the flag first, so the 1 read below can only come from setBakTaskInfo.
  ASSERT_TRUE(peekExecute(mainDbPath(), "update tasks set isvalid=0"));
  auto info = makeTaskInfo<_tag_ZELK_BACKUP_TASK_INFO>({{XR_CLOUD_TYPE_FTP, "s", "n"}},
                                                       {XR_CLOUD_TYPE_FTP, "d", "n"});
  ASSERT_TRUE(NS_ZELK_DB::setBakTaskInfo(uid, 2, info));
  EXPECT_EQ(peekCell(mainDbPath(), "select displayname from tasks"), "shown name");
  EXPECT_EQ(peekCell(mainDbPath(), "select isvalid from tasks"), "1");
}

TEST_F(VersionsTest, TaskRowFieldsOfARun) {
  ASSERT_TRUE(insertRawTaskRow(mainDbPath(), "bak1", 1, "n", "d"));
  EXPECT_TRUE(NS_ZELK_DB::updateBakTaskState(uid, 0, ZELK_TASK_STATE_TRANSFERRING));
  ZELK_TASK_STATE state = ZELK_TASK_STATE_NONE;
  // Reads through the sync export what the backup export wrote: both use the same row of the tasks
  // table.
  EXPECT_TRUE(NS_ZELK_DB::getSyncTaskState(uid, 0, state));
  EXPECT_EQ(state, ZELK_TASK_STATE_TRANSFERRING);
  std::int64_t stamp = std::stoll(peekCell(mainDbPath(), "select udata from tasks").value_or("0"));
  // The bound tells milliseconds from seconds: a present-day time is about 1.7e12 in milliseconds
  // but only about 1.7e9 in seconds. A missing value becomes 0 and fails as well.
  EXPECT_GT(stamp, 1000000000000LL);

  EXPECT_TRUE(NS_ZELK_DB::updateBakTaskStopType(uid, 0, 3));
  int stopType = 0;
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskStopType(uid, 0, stopType));
  EXPECT_EQ(stopType, 3);

  EXPECT_TRUE(NS_ZELK_DB::updateBakTaskFileCountAndVersion(uid, 6));
  std::int64_t version = 0;
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskiVersion(uid, version));
  EXPECT_EQ(version, 6);
  // Negative counts are stored as given, without clamping.
  EXPECT_TRUE(NS_ZELK_DB::updateZelkdbBakTaskFileCount(uid, 0, -3L));
  EXPECT_EQ(peekCell(mainDbPath(), "select file from tasks"), "-3");

  // No task row: reads fail with outputs untouched, writes succeed.
  state = ZELK_TASK_STATE_FINAL;
  EXPECT_FALSE(NS_ZELK_DB::getBakTaskState(L"none", 0, state));
  EXPECT_EQ(state, ZELK_TASK_STATE_FINAL);
  // True means that the update ran, not that a row changed.
  EXPECT_TRUE(NS_ZELK_DB::updateBakTaskState(L"none", 0, ZELK_TASK_STATE_FAILED));
}

TEST_F(VersionsTest, StubsOpenTheTaskDatabaseOnly) {
  int count = 17, ref = 4;
  // Returns false and leaves the output as it was, yet the call opens the task database, so the
  // file exists at the end.
  EXPECT_FALSE(NS_ZELK_DB::getBakSuccessCnt(uid, count));
  EXPECT_EQ(count, 17);
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskReferenceVer(uid, 1, ref));
  EXPECT_EQ(ref, 4);
  EXPECT_TRUE(isFile(taskPath()));
}

}  // namespace
}  // namespace zelkdb::testing
