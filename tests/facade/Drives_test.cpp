// Drive rows of a version and the task's error items through the exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"
#include "support/VersionsSupport.h"

namespace zelkdb::testing {
namespace {

class DrivesTest : public LibraryTest {
 protected:
  // Must stay the same name as in taskPath(), or the direct queries would open another task's
  // file.
  const wchar_t* uid = L"drv";
  std::string taskPath() const { return backupTaskPath("drv"); }

  // A failed ASSERT leaves just this helper, not the calling test, which then runs on without its
  // rows.
  void writeVersion(int version, const std::vector<DriveSpec>& sources, const DriveSpec& dest) {
    auto info = makeTaskInfo<_tag_ZELK_BACKUP_TASK_INFO>(sources, dest);
    ASSERT_TRUE(NS_ZELK_DB::setBakTaskInfoInTaskDB(uid, version, info));
  }
};

TEST_F(DrivesTest, VersionZeroAndOneShareOneTable) {
  // Sources are numbered before the destination, so g1 gets id 1 and f1 gets id 2 in the same
  // table.
  writeVersion(1, {{XR_CLOUD_TYPE_GOOGLEDRIVE, "g1", "root"}}, {XR_CLOUD_TYPE_FTP, "f1", "/"});
  _tag_ZELK_DRIVE_ITEM drive{};
  const int zero = 0, one = 1;
  // The rows were written as version 1, yet asking for version 0 finds them too.
  EXPECT_TRUE(NS_ZELK_DB::getTaskCloudInfoById(uid, zero, one, drive));
  EXPECT_EQ(drive.did, "g1");
  EXPECT_EQ(drive.type, XR_CLOUD_TYPE_GOOGLEDRIVE);
  EXPECT_EQ(drive.node, "root");
  EXPECT_TRUE(NS_ZELK_DB::getTaskCloudDefByCloudUid(uid, one, L"f1", drive));
  EXPECT_EQ(drive.id, 2);
  EXPECT_EQ(drive.type, XR_CLOUD_TYPE_FTP);
}

TEST_F(DrivesTest, CloudTypeNamesBothWays) {
  struct Case {
    int type;
    const char* stored;
    int readBack;
  };
  // Each row gives the number written, the name stored in the type column and the number read
  // back. Type 5 has no stored name, so it becomes empty text and returns as 0.
  static const Case kCases[] = {
      {3, "GoogleDrive", 3}, {4, "OneDrive", 4},        {8, "Dropbox", 8},
      {9, "FTP", 9},         {12, "Velmora Cloud", 12}, {5, "", 0},
  };
  writeVersion(1, {{XR_CLOUD_TYPE_FTP, "s", "n"}}, {XR_CLOUD_TYPE_FTP, "d", "n"});
  const int version = 1;
  for (const Case& c : kCases) {
    // Id 1 is the source row, and did and node repeat what it already holds, so the type alone
    // changes.
    _tag_ZELK_DRIVE_ITEM drive{1, static_cast<XR_CLOUD_TYPE>(c.type), "s", "n"};
    ASSERT_TRUE(NS_ZELK_DB::updataTaskCloudDef(uid, version, drive));
    EXPECT_EQ(peekCell(taskPath(), "select type from drive_1 where id=1"), c.stored) << c.type;
    _tag_ZELK_DRIVE_ITEM back{};
    const int id = 1;
    ASSERT_TRUE(NS_ZELK_DB::getTaskCloudInfoById(uid, version, id, back));
    EXPECT_EQ(back.type, c.readBack) << c.type;
  }
  // Names are matched with their exact case: 'dropbox' is not "Dropbox" and reads as unknown.
  ASSERT_TRUE(peekExecute(taskPath(), "update drive_1 set type='dropbox' where id=1"));
  _tag_ZELK_DRIVE_ITEM back{};
  const int id = 1;
  ASSERT_TRUE(NS_ZELK_DB::getTaskCloudInfoById(uid, version, id, back));
  EXPECT_EQ(back.type, XR_CLOUD_TYPE_UNKNOWN);
}

TEST_F(DrivesTest, LongDidsFindTheirOwnRow) {
  // Two dids of 259 characters that differ only in their last one.
  const std::string stem(258, 'x');
  // A did cut short anywhere on its way, in the table, the search or the record, would make both
  // look-ups meet the same text.
  writeVersion(1, {{XR_CLOUD_TYPE_FTP, stem + "a", "node a"}},
               {XR_CLOUD_TYPE_FTP, stem + "b", "node b"});
  const int version = 1;
  for (char last : {'a', 'b'}) {
    std::wstring did(stem.begin(), stem.end());
    did += static_cast<wchar_t>(last);
    _tag_ZELK_CLOUD_ITEM_DEF cloud{};
    // The look-up fills did, node and cloudtype but must leave these two fields as the caller set
    // them.
    cloud.isvalid = true;
    cloud.kind = 77;
    ASSERT_TRUE(NS_ZELK_DB::getTaskCloudDefByCloudUid(uid, version, did.c_str(), cloud)) << last;
    EXPECT_EQ(std::wstring(cloud.did), did);
    EXPECT_EQ(std::wstring(cloud.node), std::wstring(L"node ") + static_cast<wchar_t>(last));
    EXPECT_EQ(cloud.cloudtype, XR_CLOUD_TYPE_FTP);
    EXPECT_TRUE(cloud.isvalid);
    EXPECT_EQ(cloud.kind, 77);
  }
  _tag_ZELK_DRIVE_ITEM drive{};
  EXPECT_FALSE(NS_ZELK_DB::getTaskCloudDefByCloudUid(uid, version, L"missing", drive));
  // A failed look-up leaves the caller's record alone, so id is still the initial 0.
  EXPECT_EQ(drive.id, 0);
}

TEST_F(DrivesTest, UpdateOfMissingIdChangesNothing) {
  writeVersion(1, {{XR_CLOUD_TYPE_FTP, "s", "n"}}, {XR_CLOUD_TYPE_FTP, "d", "n"});
  const int version = 1;
  // The version has ids 1 and 2. Updating id 9 reports success but must not insert a third row.
  _tag_ZELK_DRIVE_ITEM drive{9, XR_CLOUD_TYPE_FTP, "z", "z"};
  EXPECT_TRUE(NS_ZELK_DB::updataTaskCloudDef(uid, version, drive));
  EXPECT_EQ(peekCell(taskPath(), "select count(*) from drive_1"), "2");
}

TEST_F(DrivesTest, ErrorItemsAreKeptPerTask) {
  _tag_ZELK_ERROR_INFO first{};
  // Item 4 is written before item 2, so the order of the list read back shows sorting by id, not
  // by time of writing.
  first.id = 4;
  first.transtaskid = "t-4";
  first.itemfullpath = "/a/b.txt";
  first.errorcode = 20490;
  ASSERT_TRUE(NS_ZELK_DB::setFileErrorInfo(uid, first));
  _tag_ZELK_ERROR_INFO second = first;
  second.id = 2;
  second.itemfullpath = "/c";
  ASSERT_TRUE(NS_ZELK_DB::setFileErrorInfo(uid, second));
  // 0xFFFFFFF0 is 4294967280, above the range of a signed 32-bit number, so the code has to come
  // back unsigned.
  first.errorcode = 0xFFFFFFF0u;
  first.transtaskid = "t-4b";
  ASSERT_TRUE(NS_ZELK_DB::setFileErrorInfo(uid, first));  // updates item 4

  // The list starts with one blank element because the read appends: 1 old plus 2 stored gives 3,
  // and the results begin at index 1. A second row for item 4 would make it 4.
  std::vector<_tag_ZELK_ERROR_INFO> items(1);
  ASSERT_TRUE(NS_ZELK_DB::getErrorItemsInfo(uid, items));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].id, 2);
  EXPECT_EQ(items[1].itemfullpath, "/c");
  EXPECT_EQ(items[2].id, 4);
  EXPECT_EQ(items[2].transtaskid, "t-4b");
  EXPECT_EQ(items[2].errorcode, 0xFFFFFFF0u);
}

}  // namespace
}  // namespace zelkdb::testing
