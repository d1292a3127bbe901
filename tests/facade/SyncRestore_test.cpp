/*
 * Exercises the restore side of a sync task: the saved restore version and the list of files to
 * restore. Both live in the tables numbered 0, the version as a small JSON text in row -2 of
 * folder_0 and the files in file_0. The restore calls take a version as well, yet files written
 * with version 1 or 3 end up in file_0 all the same. Since file_0 also serves as the files table
 * of version 0, some tests drop it through one use and look at it through the other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"
#include "support/SyncTestRecords.h"

namespace zelkdb::testing {
namespace {

constexpr const wchar_t* kUid = L"sync-restore";

class SyncRestoreTest : public LibraryTest {
 protected:
  std::string taskFile() const { return syncTaskPath("sync-restore"); }
  std::string cell(const std::string& sql) const {
    return peekCell(taskFile(), sql).value_or("<null>");
  }
};

TEST_F(SyncRestoreTest, RestoreVersionIsSavedAndRead) {
  int version = 123;
  // Returns a code, with 0 for success, where most other calls here return a bool. Having nothing
  // saved is a success too, so only the unchanged output shows it.
  EXPECT_EQ(NS_ZELK_DB::getLastSyncRsetoryVersion(kUid, version), 0u);
  EXPECT_EQ(version, 123);  // nothing saved yet

  ASSERT_TRUE(NS_ZELK_DB::saveSyncVersionToRestoreFolder(kUid, 4));
  // The quotes around the key are doubled in the stored text, and the reader still gets 4 from it.
  // The plain form is read as well, as the first case of DamagedRestoreVersionTexts shows.
  EXPECT_EQ(cell("select msg from folder_0 where id=-2"), "{\"\"version\"\":4}");
  EXPECT_EQ(NS_ZELK_DB::getLastSyncRsetoryVersion(kUid, version), 0u);
  EXPECT_EQ(version, 4);
  ASSERT_TRUE(NS_ZELK_DB::saveSyncVersionToRestoreFolder(kUid, 7));
  // The second save replaces row -2 and adds no other.
  EXPECT_EQ(cell("select count(*) from folder_0"), "1");
  EXPECT_EQ(NS_ZELK_DB::getLastSyncRsetoryVersion(kUid, version), 0u);
  EXPECT_EQ(version, 7);
}

TEST(SyncRestoreUnstartableTest, RestoreVersionReadFailsWhenTheLibraryCannotStart) {
  UnstartableLibrary unstartable;
  int version = 123;
  EXPECT_EQ(NS_ZELK_DB::getLastSyncRsetoryVersion(kUid, version), 402542719u);
  EXPECT_EQ(version, 123);
  // The backup call reports the same failure with a different number, so the two codes cannot be
  // compared with one constant.
  EXPECT_EQ(NS_ZELK_DB::getLastRsetoryVersion(kUid, version), 267604095u);  // its twin
  EXPECT_EQ(version, 123);
}

TEST_F(SyncRestoreTest, DamagedRestoreVersionTexts) {
  // Creates row -2 first; the updates below would otherwise match no row and change nothing.
  ASSERT_TRUE(NS_ZELK_DB::saveSyncVersionToRestoreFolder(kUid, 1));
  struct Case {
    const char* msg;
    unsigned int code;
    int version;
  };
  // There are two kinds of failure: text that parses but holds no number under "version" gives one
  // code, text that does not parse gives another. Both set the version to -1, whereas a version
  // that was never saved leaves it alone.
  static const Case kCases[] = {
      {"{\"version\":3}", 0u, 3},
      {"{\"v\":3}", 404377727u, -1},
      {"{\"version\":null}", 404377727u, -1},
      {"{\"version\":\"three\"}", 404377727u, -1},
      {"[3]", 404377727u, -1},
      {"{version", 403591295u, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.msg);
    ASSERT_TRUE(peekExecute(taskFile(), "update folder_0 set msg=? where id=-2", {c.msg}));
    int version = 50;
    EXPECT_EQ(NS_ZELK_DB::getLastSyncRsetoryVersion(kUid, version), c.code);
    EXPECT_EQ(version, c.version);
  }
}

TEST_F(SyncRestoreTest, RestoreFilesWriteOnceAndBatch) {
  auto first = syncFile(1, 0, L"first", ZELK_TASK_STATE_WAITING);
  ASSERT_TRUE(NS_ZELK_DB::setSyncRestoreFileInfo(kUid, 3, first));
  auto changed = syncFile(1, 0, L"changed", ZELK_TASK_STATE_SUCCESS);
  // A second write of the same id returns true but keeps the first row. Changing it takes
  // updateSyncRestoreFileInfo.
  EXPECT_TRUE(NS_ZELK_DB::setSyncRestoreFileInfo(kUid, 3, changed));
  EXPECT_EQ(cell("select sName from file_0 where id=1"), "first");
  ASSERT_TRUE(NS_ZELK_DB::updateSyncRestoreFileInfo(kUid, 3, changed));
  EXPECT_EQ(cell("select sName from file_0 where id=1"), "changed");

  for (int id = 10; id < 14; ++id) {
    ASSERT_TRUE(NS_ZELK_DB::setSyncRestoreFileInfo(kUid, 3, syncFile(id, 0, L"w")));
  }
  for (int id = 20; id < 28; ++id) {
    ASSERT_TRUE(NS_ZELK_DB::setSyncRestoreFileInfo(
        kUid, 3, syncFile(id, 0, L"r", ZELK_TASK_STATE_FAILED, ZELK_ITEM_TYPE_FILE, 5)));
  }
  std::vector<_tag_ZELK_FILE_INFO_Sync> batch;
  ASSERT_TRUE(NS_ZELK_DB::getSyncRestoreFilesNeedTrans(kUid, 3, 10, 0, batch));
  ASSERT_EQ(batch.size(), 10u);
  // Waiting files come first, then failed ones to fill the batch: ids 10 to 13 take places 0 to 3
  // and ids 20 to 25 the other six. File 1 is in SUCCESS by now and is not handed out.
  EXPECT_EQ(batch[3].id, 13);
  EXPECT_EQ(batch[4].id, 20);

  ASSERT_TRUE(NS_ZELK_DB::setRestoreSyncFileState(kUid, 3, 10, ZELK_TASK_STATE_FINAL, 0xFFFFFFFFu));
  int count = 0;
  ASSERT_TRUE(NS_ZELK_DB::getSyncRestoreFilesNum(kUid, 3, count));
  // 1 + 4 + 8 files make 13 rows, less file 10, which has just become FINAL.
  EXPECT_EQ(count, 12);  // the file in stored status 3 is left out
  ASSERT_TRUE(NS_ZELK_DB::getSyncRestoreFilesNumByState(kUid, 3, ZELK_TASK_STATE_FAILED, count));
  EXPECT_EQ(count, 8);
  std::int64_t size = 0;
  ASSERT_TRUE(NS_ZELK_DB::getSyncRestoreFilesSizeByState(kUid, 3, ZELK_TASK_STATE_FAILED, size));
  // Eight failed files of 5 bytes each. The total below is also 40, so the other rows add nothing
  // to it.
  EXPECT_EQ(size, 40);
  ASSERT_TRUE(NS_ZELK_DB::getSyncRestoreFilesSize(kUid, 3, size));
  EXPECT_EQ(size, 40);
  ASSERT_TRUE(NS_ZELK_DB::getSyncRestoreSuccessSize(kUid, 3, size));
  EXPECT_EQ(size, 0);

  std::vector<_tag_ZELK_FILE_INFO_Sync> byState;
  ASSERT_TRUE(NS_ZELK_DB::getSyncRestoreFilesByState(kUid, 3, ZELK_TASK_STATE_FAILED, 3, 0, byState));
  EXPECT_EQ(byState.size(), 3u);
  std::vector<_tag_ZELK_FILE_INFO_Sync> last;
  ASSERT_TRUE(NS_ZELK_DB::getSyncRestoreFiles(kUid, 3, 2, -1, last));
  // Start -1 gives the last rows by id, whatever gaps the ids have (13 rows
  // with ids 1, 10-13, 20-27).
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].id, 26);
  EXPECT_EQ(last[1].id, 27);
}

TEST_F(SyncRestoreTest, BatchCountsOnlyWhatTheCallAppends) {
  for (int id = 1; id <= 3; ++id) {
    ASSERT_TRUE(NS_ZELK_DB::setSyncRestoreFileInfo(kUid, 3, syncFile(id, 0, L"w")));
  }
  for (int id = 10; id <= 15; ++id) {
    ASSERT_TRUE(NS_ZELK_DB::setSyncRestoreFileInfo(
        kUid, 3, syncFile(id, 0, L"r", ZELK_TASK_STATE_FAILED)));
  }
  struct Case {
    std::size_t held;  // records the caller's vector holds before the call
    int count;
    std::size_t appended;
  };
  // Retry rows fill what the waiting rows leave of `count`, also when the
  // vector is not empty; -1 is no limit for either list.
  static const Case kCases[] = {{0, 5, 5}, {4, 5, 5}, {7, 20, 9}, {2, -1, 9}, {0, -1, 9}};
  for (const Case& c : kCases) {
    std::vector<_tag_ZELK_FILE_INFO_Sync> batch(c.held);
    ASSERT_TRUE(NS_ZELK_DB::getSyncRestoreFilesNeedTrans(kUid, 3, c.count, 0, batch)) << c.held;
    EXPECT_EQ(batch.size() - c.held, c.appended) << c.held << " " << c.count;
  }
}

TEST_F(SyncRestoreTest, DroppingTheRestoreTableEmptiesIt) {
  ASSERT_TRUE(NS_ZELK_DB::setSyncRestoreFileInfo(kUid, 1, syncFile(1, 0, L"x")));
  // The file was written under version 1 and the drop names 0, yet the count for version 1 is 0
  // afterwards and does not fail on the missing table.
  ASSERT_TRUE(NS_ZELK_DB::delSyncRestoreFiles(kUid, 0));
  int count = -1;
  ASSERT_TRUE(NS_ZELK_DB::getSyncRestoreFilesNum(kUid, 1, count));
  EXPECT_EQ(count, 0);
}

// As for backup tasks: "file_0" is the restore table and the files table
// of version 0, and a drop through either is seen by the other.
TEST_F(SyncRestoreTest, FileZeroDroppedThroughOneUseIsCreatedAgainForTheOther) {
  struct Case {
    const char* drop;
    bool (*run)();
    bool dropsVersionZero;  // else the restore table is dropped
  };
  static const Case kCases[] = {
      {"delSyncFileInfos", [] { return NS_ZELK_DB::delSyncFileInfos(kUid, 0); }, true},
      {"delSyncVersion", [] { return NS_ZELK_DB::delSyncVersion(kUid, 0); }, true},
      {"delSyncRestoreFiles", [] { return NS_ZELK_DB::delSyncRestoreFiles(kUid, 0); }, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.drop);
    ASSERT_TRUE(NS_ZELK_DB::setSyncRestoreFileInfo(kUid, 1, syncFile(1, 0, L"x")));
    int count = -1;
    // The row written by the restore call is counted as a file of version 0, which shows that both
    // uses share one table before it is dropped.
    ASSERT_TRUE(NS_ZELK_DB::getSyncFilesNum(kUid, count, 0));
    ASSERT_EQ(count, 1);

    ASSERT_TRUE(c.run());
    if (c.dropsVersionZero) {
      // After the drop, the other use has to find an empty table instead of an error, and must
      // then be able to write to it again.
      ASSERT_TRUE(NS_ZELK_DB::getSyncRestoreFilesNum(kUid, 1, count));
      EXPECT_EQ(count, 0);
      ASSERT_TRUE(NS_ZELK_DB::setSyncRestoreFileInfo(kUid, 1, syncFile(5, 0, L"y")));
      std::vector<_tag_ZELK_FILE_INFO_Sync> batch;
      ASSERT_TRUE(NS_ZELK_DB::getSyncRestoreFilesNeedTrans(kUid, 1, 10, 0, batch));
      EXPECT_EQ(batch.size(), 1u);
    } else {
      ASSERT_TRUE(NS_ZELK_DB::getSyncFilesNum(kUid, count, 0));
      EXPECT_EQ(count, 0);
      ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(kUid, 0, syncFile(5, 0, L"y")));
      ASSERT_TRUE(NS_ZELK_DB::getSyncFilesNum(kUid, count, 0));
      EXPECT_EQ(count, 1);
    }
    // Removes row 5, so that the next case again starts with an empty table and its first count is
    // 1.
    ASSERT_TRUE(NS_ZELK_DB::delSyncRestoreFiles(kUid, 0));
  }
}

}  // namespace
}  // namespace zelkdb::testing
