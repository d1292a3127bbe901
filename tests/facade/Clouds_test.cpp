/*
 * Drives the exported cloud functions against a real main database and checks their effect both
 * through the exports and by looking into the tables directly. Single clouds are rows of
 * native_clouds keyed by the uid argument; merged clouds are groups, set up here through the main
 * database object because the tests need rows to start from. The two layers report differently:
 * most exports answer true on success, the database object answers 0. Several tests set columns to
 * NULL or drop a table by raw SQL to reach states the exports do not produce here.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "ZELKDB/MainDB/ZELKDB.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"

namespace zelkdb::testing {
namespace {

class CloudsTest : public LibraryTest {
 protected:
  // Fills the fields with mostly different values, so that two columns swapped on the way to or
  // from the database would show up.
  static _tag_ZELK_NATIVE_CLOUD_INFO record(const std::wstring& userid, const std::wstring& name) {
    _tag_ZELK_NATIVE_CLOUD_INFO info{};
    info.sapcemag = 3;
    info.account = "acc@example";
    info.errorcode = 17;
    info.cloudtype = 2;
    // Beyond 32 bits, as is updatetime below, so a narrowed column or binding would be noticed.
    info.totalspace = 1'000'000'000'000;
    info.totalbackupspace = 500;
    info.usespace = 400;
    info.usebackupspace = 300;
    info.limitspace = 200;
    info.updatetime = 1234567890123;
    info.destid = "dest-id";
    info.destpath = "/ZELK/data";
    // Differs from every uid passed as the argument, which is the one that must become the key.
    std::wcscpy(info.clouduid, L"field-uid");
    // Copies at most one unit less than the array holds; the record starts zeroed, so the last
    // unit stays as terminator.
    std::wcsncpy(info.userid, userid.c_str(), std::size(info.userid) - 1);
    std::wcsncpy(info.name, name.c_str(), std::size(info.name) - 1);
    return info;
  }
};

TEST_F(CloudsTest, WriteIsKeyedByTheArgumentAndReadsBackEveryField) {
  ASSERT_TRUE(NS_ZELK_DB::setNativeCloudInfo(L"c1", record(L"u1", L"Drive")));
  EXPECT_EQ(peekCell(mainDbPath(), "select count(*) from native_clouds where clouduid = 'c1'"),
            "1");
  EXPECT_EQ(peekCell(mainDbPath(), "select count(*) from native_clouds"), "1");

  _tag_ZELK_NATIVE_CLOUD_INFO read{};
  ASSERT_TRUE(NS_ZELK_DB::getNativeCloudInfo(L"c1", read));
  EXPECT_STREQ(read.clouduid, L"c1");
  EXPECT_STREQ(read.userid, L"u1");
  EXPECT_STREQ(read.name, L"Drive");
  EXPECT_EQ(read.account, "acc@example");
  EXPECT_EQ(read.sapcemag, 3);
  EXPECT_EQ(read.errorcode, 17);
  EXPECT_EQ(read.cloudtype, 2);
  EXPECT_EQ(read.totalspace, 1'000'000'000'000);
  EXPECT_EQ(read.totalbackupspace, 500);
  EXPECT_EQ(read.usespace, 400);
  EXPECT_EQ(read.usebackupspace, 300);
  EXPECT_EQ(read.limitspace, 200);
  EXPECT_EQ(read.updatetime, 1234567890123);
  EXPECT_EQ(read.destid, "dest-id");
  EXPECT_EQ(read.destpath, "/ZELK/data");

  // A second write updates the row.
  _tag_ZELK_NATIVE_CLOUD_INFO second = record(L"u2", L"Renamed");
  // Changed together with the user and the name, so the read by user id proves that the old row
  // was rewritten and no second one added.
  second.usespace = 9;
  ASSERT_TRUE(NS_ZELK_DB::setNativeCloudInfo(L"c1", second));
  ASSERT_TRUE(NS_ZELK_DB::getUsersNativeCloudInfo(L"u2", read));
  EXPECT_STREQ(read.clouduid, L"c1");
  EXPECT_STREQ(read.name, L"Renamed");
  EXPECT_EQ(read.usespace, 9);
  EXPECT_EQ(peekCell(mainDbPath(), "select count(*) from native_clouds"), "1");
}

TEST_F(CloudsTest, MissingRowReadsFailAndLeaveTheRecord) {
  _tag_ZELK_NATIVE_CLOUD_INFO read{};
  // Any value that a cleared record would not have serves here; both failed lookups must leave it.
  read.usespace = 77;
  EXPECT_FALSE(NS_ZELK_DB::getNativeCloudInfo(L"none", read));
  EXPECT_FALSE(NS_ZELK_DB::getUsersNativeCloudInfo(L"none", read));
  EXPECT_EQ(read.usespace, 77);
  std::int64_t time = 5;
  EXPECT_FALSE(NS_ZELK_DB::getCloudInfoChangeTime(L"none", time));
  std::string name = "keep";
  EXPECT_EQ(NS_ZELK_DB::getCloudNameByID(L"none", name), 0u);
  EXPECT_EQ(name, "keep");
}

// A figure can arrive before the cloud itself is known: the first write has to insert a row with
// only that figure, the second to update the same row.
TEST_F(CloudsTest, FigureWritesCreateMissingRowsThenSetTheirColumn) {
  struct Case {
    const char* uid;
    // Captureless lambdas convert to this pointer type. They bring exports with different
    // parameter types, an int figure or a wide uid, to one signature so that a single loop can run
    // them all.
    bool (*write)(const std::string&, std::int64_t);
    const char* column;
  };
  static const Case kCases[] = {
      {"t", [](const std::string& u, std::int64_t v) {
         return NS_ZELK_DB::updateNativeTotalSpaceByCloudUid(u, v);
       }, "totalspace"},
      {"tb", [](const std::string& u, std::int64_t v) {
         return NS_ZELK_DB::updateNativeTotalBackupSpaceByCloudUid(u, v);
       }, "totalbackupspace"},
      {"u", [](const std::string& u, std::int64_t v) {
         return NS_ZELK_DB::updateNativeUseSpaceByCloudUid(u, v);
       }, "usespace"},
      {"ub", [](const std::string& u, std::int64_t v) {
         return NS_ZELK_DB::updateNativeUseBackupSpaceByCloudUid(u, v);
       }, "usebackupspace"},
      {"l", [](const std::string& u, std::int64_t v) {
         return NS_ZELK_DB::updateNativeLimitSpaceByCloudUid(u, v);
       }, "limitspace"},
      {"m", [](const std::string& u, std::int64_t v) {
         return NS_ZELK_DB::updateSpaceMagByCloudUid(u, static_cast<int>(v));
       }, "sapcemag"},
      {"ct", [](const std::string& u, std::int64_t v) {
         // Copying char by char widens correctly only because the uids in this table are ASCII.
         const std::wstring wide(u.begin(), u.end());
         return NS_ZELK_DB::updateCloudInfoChangeTime(wide.c_str(), v);
       }, "updatetime"},
  };
  for (const Case& c : kCases) {
    ASSERT_TRUE(c.write(c.uid, 42)) << c.column;
    // The second value differs from the first, so the check below fails if an existing row is left
    // unchanged.
    ASSERT_TRUE(c.write(c.uid, 4242)) << c.column;
    PeekRows rows = peekRows(mainDbPath(),
                             std::string("select ") + c.column +
                                 ", userid, name, usespace + totalspace + limitspace "
                                 "from native_clouds where clouduid = ?",
                             {c.uid});
    ASSERT_EQ(rows.size(), 1u) << c.column;
    EXPECT_EQ(rows[0][0], "4242") << c.column;
    EXPECT_EQ(rows[0][1], "") << c.column;
    EXPECT_EQ(rows[0][2], "") << c.column;
  }
  _tag_ZELK_NATIVE_CLOUD_INFO read{};
  ASSERT_TRUE(NS_ZELK_DB::getNativeCloudInfo(L"u", read));
  EXPECT_EQ(read.usespace, 4242);
  // A figure that was not part of the creating write reads as 0.
  EXPECT_EQ(read.totalspace, 0);
}

TEST_F(CloudsTest, DestinationWriteSetsBothColumns) {
  ASSERT_TRUE(NS_ZELK_DB::updateNativeItemUidInCloudByCloudUid("c", "id-1", "/a/b"));
  std::string id;
  std::string path;
  // Read through the database object, where 0 means success.
  ASSERT_EQ(mainDbObject().getCloudDestInfo("c", id, path), 0);
  EXPECT_EQ(id, "id-1");
  EXPECT_EQ(path, "/a/b");
}

TEST_F(CloudsTest, ChangeTimeNullReadsMinusOne) {
  ASSERT_TRUE(NS_ZELK_DB::setNativeCloudInfo(L"c", record(L"u", L"n")));
  // Raw SQL makes the column NULL while keeping the row. The read then succeeds with -1, whereas a
  // missing row makes it fail, so the two cases stay distinct.
  ASSERT_TRUE(peekExecute(mainDbPath(), "update native_clouds set updatetime = NULL"));
  std::int64_t time = 0;
  ASSERT_TRUE(NS_ZELK_DB::getCloudInfoChangeTime(L"c", time));
  EXPECT_EQ(time, -1);
  ASSERT_TRUE(NS_ZELK_DB::updateCloudInfoChangeTime(L"c", 99));
  ASSERT_TRUE(NS_ZELK_DB::getCloudInfoChangeTime(L"c", time));
  EXPECT_EQ(time, 99);
}

TEST_F(CloudsTest, NameByIdAnswersOneOnSuccess) {
  ASSERT_TRUE(NS_ZELK_DB::setNativeCloudInfo(L"c", record(L"u", L"My drive")));
  std::string name;
  // The result is 1 for a name found and 0 for none, the reverse of the database object's codes.
  EXPECT_EQ(NS_ZELK_DB::getCloudNameByID(L"c", name), 1u);
  EXPECT_EQ(name, "My drive");
}

TEST_F(CloudsTest, ListAppendsAndReportsNullFiguresAsMinusOne) {
  ASSERT_TRUE(NS_ZELK_DB::setNativeCloudInfo(L"a", record(L"u", L"A")));
  ASSERT_TRUE(NS_ZELK_DB::setNativeCloudInfo(L"b", record(L"u", L"B")));
  ASSERT_TRUE(peekExecute(mainDbPath(),
                          "update native_clouds set usespace = NULL where clouduid = 'b'"));
  // Starts with one blank element: the two rows are appended behind it, which is why the checks
  // use positions 1 and 2 of three.
  std::vector<_tag_ZELK_NATIVE_CLOUD_INFO> clouds(1);
  ASSERT_TRUE(NS_ZELK_DB::getNativeClouds(clouds));
  ASSERT_EQ(clouds.size(), 3u);
  EXPECT_STREQ(clouds[1].clouduid, L"a");
  EXPECT_EQ(clouds[1].usespace, 400);
  EXPECT_STREQ(clouds[2].clouduid, L"b");
  EXPECT_EQ(clouds[2].usespace, -1);

  // Deleting one cloud must leave the other readable.
  ASSERT_TRUE(NS_ZELK_DB::delNativeCloud(L"a"));
  _tag_ZELK_NATIVE_CLOUD_INFO read{};
  EXPECT_FALSE(NS_ZELK_DB::getNativeCloudInfo(L"a", read));
  EXPECT_TRUE(NS_ZELK_DB::getNativeCloudInfo(L"b", read));
}

TEST_F(CloudsTest, MergeCloudExportsReachTheGroups) {
  MergeCloudInfoW group{};
  group.update_time = 555;
  group.group_cloud_name = L"Group";
  // Members pair a flag with a cloud uid; no such clouds are stored, and the group is accepted all
  // the same.
  group.members = {{true, L"a"}, {false, L"b"}};
  ASSERT_EQ(mainDbObject().setMergeCloudW(L"g1", group), 0);

  // Neither a stored time nor a default, so the value read must have been written by the call; the
  // reset further down serves the same end.
  std::int64_t time = -7;
  ASSERT_TRUE(NS_ZELK_DB::getMergeCloudInfoChangeTime("g1", time));
  EXPECT_EQ(time, 555);
  ASSERT_TRUE(NS_ZELK_DB::updateMgrerCloudInfoChangeTime("g1", 777));
  ASSERT_TRUE(NS_ZELK_DB::getMergeCloudInfoChangeTime("g1", time));
  EXPECT_EQ(time, 777);

  time = -7;
  // An unknown group is no failure here: the call succeeds and gives 0, unlike
  // getCloudInfoChangeTime, which fails for an unknown cloud.
  ASSERT_TRUE(NS_ZELK_DB::getMergeCloudInfoChangeTime("missing", time));
  EXPECT_EQ(time, 0);

  ASSERT_TRUE(NS_ZELK_DB::delNativeMergeCloud("g1"));
  MergeCloudInfo gone{};
  // Absence has a code of its own, so the check cannot be met by some other error.
  EXPECT_EQ(mainDbObject().getMergeCloud("g1", gone), kCodeNoMergeCloud);
}

TEST_F(CloudsTest, ChangeTimeOfAnIdThatIsNotUtf8WritesNoGroup) {
  MergeCloudInfo info{};
  info.update_time = 10;
  info.members = {{true, "a"}};
  // The two groups sit where a malformed id could land if it were converted first: on the empty id
  // if bad text became empty, or on "g" with U+FFFD if bad bytes were replaced.
  ASSERT_EQ(mainDbObject().setMergeCloud("", info), 0);
  ASSERT_EQ(mainDbObject().setMergeCloud("g\xEF\xBF\xBD", info), 0);  // "g" U+FFFD
  for (const char* id : {"g\xFF", "\xC3", "\xFF\xFE"}) {
    EXPECT_FALSE(NS_ZELK_DB::updateMgrerCloudInfoChangeTime(id, 99));
  }
  // Both times must still be 10, and a third entry would mean that the update had inserted a
  // group.
  EXPECT_EQ(peekRows(mainDbPath(), "select update_time from group_clouds order by rowid"),
            (PeekRows{{"10"}, {"10"}}));
}

TEST_F(CloudsTest, DeletingAMergeCloudFailsWhenTheGroupsCannotBeReached) {
  MergeCloudInfo info{};
  info.members = {{true, "a"}};
  ASSERT_EQ(mainDbObject().setMergeCloud("g1", info), 0);
  // With the table gone the delete cannot run, and the export has to report that instead of
  // treating it as a group already absent.
  ASSERT_TRUE(peekExecute(mainDbPath(), "drop table group_clouds"));
  EXPECT_FALSE(NS_ZELK_DB::delNativeMergeCloud("g1"));
}

}  // namespace
}  // namespace zelkdb::testing
