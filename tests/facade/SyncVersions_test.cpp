// Sync versions through the exports: a version created, staged and deleted
// with its three tables, sizes of task-info records, the difference text and
// the drives of a sync version.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/TextUtils.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"
#include "support/VersionsSupport.h"

namespace zelkdb::testing {
namespace {

// The tests share one sync task, "sync1". They write through the exports and then open the task's
// own database file directly, so a table or cell is checked without relying on the export that
// wrote it.
class SyncVersionsTest : public LibraryTest {
 protected:
  // The exports take this uid as wide text, while taskPath() builds the file path from a narrow
  // copy. Both must name the same task, or the direct reads would look into another file.
  const wchar_t* uid = L"sync1";
  std::string taskPath() const { return syncTaskPath("sync1"); }

  // The table names are read again on each call, so a table dropped since the last call is
  // noticed. The name must match exactly, version number included, as in "file_3".
  bool hasTable(const std::string& name) const {
    std::vector<std::string> names = peekTableNames(taskPath());
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  // Other tests rely on this shape: the source count of 2, the record size that goes with it, and
  // the drive ids, where source "a" is found as 1 and "dest" as 2.
  _tag_ZELK_SYNC_TASK_INFO twoSources() const {
    return makeTaskInfo<_tag_ZELK_SYNC_TASK_INFO>(
        {{XR_CLOUD_TYPE_FTP, "a", "n"}, {XR_CLOUD_TYPE_FTP, "b", "n"}},
        {XR_CLOUD_TYPE_ONEDRIVE, "dest", "root"}, {}, 900);
  }
};

TEST_F(SyncVersionsTest, VersionCreatedStagedAndDeletedWithItsTables) {
  int next = 0;
  // With no version stored the call returns false but still writes -1. The variable starts at 0 so
  // that this write can be seen.
  ASSERT_FALSE(NS_ZELK_DB::getSyncCurVersion(uid, next));
  EXPECT_EQ(next, -1);
  ASSERT_TRUE(NS_ZELK_DB::setSyncTaskInfoInTaskDB(uid, 3, twoSources()));
  int cur = 0;
  EXPECT_TRUE(NS_ZELK_DB::getSyncCurVersion(uid, cur));
  EXPECT_EQ(cur, 3);

  // The current and the old stage are kept apart: writing INIT as the old stage afterwards leaves
  // SUCCESS as the current one. The raw status cell then holds "canceld" although both stage reads
  // return SUCCESS, so that text alone must not be taken for the stage.
  ASSERT_TRUE(NS_ZELK_DB::updateSyncTaskStage(uid, 3, ZELK_TASKTRANS_STAGE_SUCCESS, 20490));
  ASSERT_TRUE(NS_ZELK_DB::updateSyncTaskOldStage(uid, 3, ZELK_TASKTRANS_STAGE_INIT, 0));
  EXPECT_EQ(peekCell(taskPath(), "select status from version where id=3"), "canceld");
  ZELK_TASKTRANS_STAGE stage = ZELK_TASKTRANS_STAGE_NONE, old = ZELK_TASKTRANS_STAGE_NONE;
  EXPECT_TRUE(NS_ZELK_DB::getSyncTaskStage(uid, 3, stage));
  EXPECT_EQ(stage, ZELK_TASKTRANS_STAGE_SUCCESS);
  EXPECT_TRUE(NS_ZELK_DB::getSyncTaskStageFromVerTable(uid, 3, stage));
  EXPECT_EQ(stage, ZELK_TASKTRANS_STAGE_SUCCESS);
  EXPECT_TRUE(NS_ZELK_DB::getSyncTaskOldStage(uid, 3, old));
  EXPECT_EQ(old, ZELK_TASKTRANS_STAGE_INIT);
  int succ = 0, last2 = 0;
  EXPECT_TRUE(NS_ZELK_DB::getSyncLastSuccVersion(uid, succ));
  EXPECT_EQ(succ, 3);
  // This export reports success as 0, unlike the neighbouring ones that return true.
  EXPECT_EQ(NS_ZELK_DB::getSyncLastVersion2(uid, last2), 0u);
  EXPECT_EQ(last2, 3);

  // The tables are confirmed first, so that their absence after the delete is known to come from
  // the delete.
  ASSERT_TRUE(hasTable("file_3"));
  ASSERT_TRUE(hasTable("folder_3"));
  ASSERT_TRUE(hasTable("drive_3"));
  EXPECT_TRUE(NS_ZELK_DB::delSyncVersion(uid, 3));
  EXPECT_FALSE(hasTable("file_3"));
  EXPECT_FALSE(hasTable("folder_3"));
  EXPECT_FALSE(hasTable("drive_3"));
  EXPECT_EQ(peekCell(taskPath(), "select count(*) from version"), "0");
  std::set<int> versions;
  // A task without versions is not an error here: the read succeeds and gives an empty set.
  EXPECT_TRUE(NS_ZELK_DB::getSyncVersions(uid, versions));
  EXPECT_TRUE(versions.empty());
}

TEST_F(SyncVersionsTest, DeletingFileInfosKeepsTheRow) {
  ASSERT_TRUE(NS_ZELK_DB::setSyncTaskInfoInTaskDB(uid, 2, twoSources()));
  ASSERT_TRUE(hasTable("file_2"));
  // This is the narrower delete: file_2 and folder_2 go, while drive_2 and the version row stay.
  // delSyncVersion removes those as well.
  EXPECT_TRUE(NS_ZELK_DB::delSyncFileInfos(uid, 2));
  EXPECT_FALSE(hasTable("file_2"));
  EXPECT_FALSE(hasTable("folder_2"));
  EXPECT_TRUE(hasTable("drive_2"));
  EXPECT_EQ(peekCell(taskPath(), "select count(*) from version where id=2"), "1");
}

TEST_F(SyncVersionsTest, TaskInfoSizeAndAllocatedRecord) {
  ASSERT_TRUE(NS_ZELK_DB::setSyncTaskInfoInTaskDB(uid, 1, twoSources()));
  unsigned int count = 0, size = 0;
  EXPECT_TRUE(NS_ZELK_DB::getSyncTaskSrcCnt(uid, 1, count));
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(NS_ZELK_DB::getSyncTaskInfoSize(uid, 1, size));
  // The exact size for two sources is fixed here, so a change to the record's layout or to the
  // source count shows up as a different number.
  EXPECT_EQ(size, 20288u);

  _tag_ZELK_SYNC_TASK_INFO* info = nullptr;
  // The version already exists in the task's own database, but the record also needs the task's
  // row in the main database. Without it the call fails and the pointer stays null.
  EXPECT_FALSE(NS_ZELK_DB::getSyncTaskInfo(uid, 1, &info));  // no task row yet
  EXPECT_EQ(info, nullptr);
  // The type 4 and the name "Mirror" of this row are what the record reports below.
  ASSERT_TRUE(insertRawTaskRow(mainDbPath(), "sync1", 4, "Mirror", "Mirror shown"));
  ASSERT_TRUE(NS_ZELK_DB::getSyncTaskInfo(uid, 1, &info));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->tasktype, 4);
  EXPECT_STREQ(info->taskname, L"Mirror");
  EXPECT_EQ(info->formatversion, 256);
  // The record was allocated by the library, so it goes back through the library's own release
  // call.
  NS_ZELK_DB::freeTaskInfo(info);
}

TEST_F(SyncVersionsTest, DifferenceTextAndProgress) {
  ASSERT_TRUE(NS_ZELK_DB::setSyncTaskInfoInTaskDB(uid, 1, twoSources()));
  // Quotes are passed in doubled and come back single: ""path"" is read as "path". A caller has to
  // double them before the write.
  ASSERT_TRUE(NS_ZELK_DB::updateSyncTaskVersionDiffJson(uid, 1, "[{\"\"path\"\":\"\"a\"\"}]"));
  std::string json;
  EXPECT_TRUE(NS_ZELK_DB::getSyncTaskVersionDiffJson(uid, 1, json));
  EXPECT_EQ(json, "[{\"path\":\"a\"}]");
  // Starting each value at 5 makes a sum of 0 show that the outputs were written. The stored text
  // has no sizes yet, and the read still succeeds with zeros.
  std::int64_t size = 5, cnt = 5, totalfile = 5, totalsize = 5;
  EXPECT_TRUE(NS_ZELK_DB::getSyncTaskSizeInCloud(uid, 1, size, cnt, totalfile, totalsize));
  EXPECT_EQ(size + cnt + totalfile + totalsize, 0);

  // The count comes before the size in this call: 1 and 10 are stored as count 1 and size 10. The
  // object replaces the difference text written above, and the error code is then added to it
  // without losing the other members.
  ASSERT_TRUE(NS_ZELK_DB::updateSyncVersionSuccessFileInfo(uid, 1, 1, 10, 2, 20, true));
  ASSERT_TRUE(NS_ZELK_DB::updateSyncVersionErrorCode(uid, 1, 9));
  EXPECT_EQ(peekCell(taskPath(), "select diffjson from version where id=1"),
            "{\"size\":10,\"count\":1,\"totalfile\":2,\"totalsize\":20,\"bIsExistErrorList\":1,"
            "\"errCode\":9}");
  EXPECT_TRUE(NS_ZELK_DB::getSyncTaskSizeInCloud(uid, 1, size, cnt, totalfile, totalsize));
  EXPECT_EQ(totalsize, 20);
  EXPECT_FALSE(NS_ZELK_DB::getSyncTaskVersionDiffJson(uid, 8, json));

  ASSERT_TRUE(NS_ZELK_DB::updateSyncTaskExecTime(uid, 1, 777));
  EXPECT_EQ(peekCell(taskPath(), "select date from version where id=1"), "777");
  // Version 3 is not created in this test, yet naming it as the reference is accepted.
  EXPECT_TRUE(NS_ZELK_DB::updateSyncTaskReferenceVer(uid, 1, 3));
}

TEST_F(SyncVersionsTest, DrivesOfASyncVersion) {
  ASSERT_TRUE(NS_ZELK_DB::setSyncTaskInfoInTaskDB(uid, 1, twoSources()));
  const int version = 1, id = 2;
  _tag_ZELK_DRIVE_ITEM drive{};
  ASSERT_TRUE(NS_ZELK_DB::getSyncTaskCloudInfoById(uid, version, id, drive));
  EXPECT_EQ(drive.did, "dest");
  // The record just read is changed in one field and handed back whole, so the other fields keep
  // their stored values.
  drive.node = "moved";
  ASSERT_TRUE(NS_ZELK_DB::updataSyncTaskCloudDef(uid, version, drive));
  _tag_ZELK_CLOUD_ITEM_DEF cloud{};
  ASSERT_TRUE(NS_ZELK_DB::getSyncTaskCloudDefByCloudUid(uid, version, L"dest", cloud));
  EXPECT_STREQ(cloud.node, L"moved");
  EXPECT_EQ(cloud.cloudtype, XR_CLOUD_TYPE_ONEDRIVE);
  _tag_ZELK_DRIVE_ITEM byDid{};
  // The type of the last argument picks the overload: a cloud definition with wide text above, a
  // drive item with its id here.
  EXPECT_TRUE(NS_ZELK_DB::getSyncTaskCloudDefByCloudUid(uid, version, L"a", byDid));
  EXPECT_EQ(byDid.id, 1);
}

}  // namespace
}  // namespace zelkdb::testing
