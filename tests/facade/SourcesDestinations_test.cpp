/*
 * Stores the source and destination of tasks through the exported functions, then checks both the
 * raw tasks_src_dest row and what the library reads back from it. Most tests build sides with item
 * or groupItem, write both at once or one at a time, look at the columns through rowsOf and finish
 * with read. A row keeps only the id of a merge cloud, so the group must be created in the main
 * database before a read can supply its name or members. The last test runs without the fixture,
 * against a library that cannot open its database.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ZELKDB/MainDB/ZELKDB.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"
#include "support/TempDir.h"
#include "support/TestSystem.h"

namespace zelkdb::testing {
namespace {

// Result of a side read when the task has no row of the requested type. Success is 0.
constexpr unsigned int kNoSideRow = 18960488;
// Result of a side read when the row exists but the side is neither "from" nor "to".
constexpr unsigned int kBadSide = 26431570;
// Result of getTaskOriginal when the task has no recovery row.
constexpr unsigned int kNoOriginalRow = 16404584;
// Result of both getTaskOriginal and the side read when the library could not start.
constexpr unsigned int kUnavailable = 63197266;

// Builds a side that is not a merge cloud. The ids may be left out, and each one given is paired
// with 0.
_tag_ZELK_TASK_ITEAM_INFO item(std::vector<std::string> paths,
                               std::vector<std::string> ids = {}) {
  _tag_ZELK_TASK_ITEAM_INFO result{};
  result.paths = std::move(paths);
  for (std::string& id : ids) result.ids.push_back({std::move(id), 0});
  return result;
}

// Leaves ids empty: a merge cloud is named by groupid alone, and the ids in a record read back are
// filled in by the library.
_tag_ZELK_TASK_ITEAM_INFO groupItem(std::vector<std::string> paths, const std::string& groupId) {
  _tag_ZELK_TASK_ITEAM_INFO result = item(std::move(paths));
  result.isgroup = true;
  result.groupid = groupId;
  return result;
}

// Drops the flag of each id, so tests that care about flags look at the entries directly.
std::vector<std::string> idsOf(const _tag_ZELK_TASK_ITEAM_INFO& info) {
  std::vector<std::string> ids;
  for (const auto& entry : info.ids) ids.push_back(entry.id);
  return ids;
}

class SourcesDestinationsTest : public LibraryTest {
 protected:
  // Tests address these columns by position: 0 type, 1 src, 2 srcids, 3 dest, 4 destids, 5
  // isdestgroup, 6 version, 7 backupfromtime, 8 backuptotime. Add new columns at the end, or every
  // index below shifts. No type filter is applied, so a task with a backup and a recovery gives
  // two rows.
  PeekRows rowsOf(const std::string& uid) const {
    return peekRows(mainDbPath(),
                    "select type, src, srcids, dest, destids, isdestgroup, version, "
                    "backupfromtime, backuptotime from tasks_src_dest where uid = ? order by id",
                    {uid});
  }
  // Returns the library's result code, 0 for success. The version expected may be left at -1; a
  // different one does not make the read fail.
  unsigned int read(const std::string& uid, const std::string& type, const std::string& which,
                    _tag_ZELK_TASK_ITEAM_INFO& out, int expected = -1) const {
    return NS_ZELK_DB::getTaskSrcOrDestFromDB(uid, type, which, out, expected);
  }
};

// Quotes are swapped for other characters on the way in and swapped back by the read. An
// apostrophe becomes "?" on both sides. A double quote becomes an apostrophe in the source only,
// so a stored apostrophe there reads back as a double quote: /data/"quoted" name is kept as
// /data/'quoted' name. Changing one direction without the other breaks the round trip.
TEST_F(SourcesDestinationsTest, PathsWithQuotesRoundTripOnBothSides) {
  struct Case {
    const char* path;
    const char* storedSource;
    const char* storedDestination;
  };
  static const Case kCases[] = {
      {"/home/o'neil/docs", "/home/o?neil/docs", "/home/o?neil/docs"},
      {"/data/\"quoted\" name", "/data/'quoted' name", "/data/\"quoted\" name"},
      {"/x'); DROP TABLE native_users;--", "/x?); DROP TABLE native_users;--",
       "/x?); DROP TABLE native_users;--"},
      {"/plain;semi|", "/plain;semi|", "/plain;semi|"},
  };
  for (const Case& c : kCases) {
    const std::string path = c.path;
    const bool hasBar = path.find('|') != std::string::npos;
    // Each case writes the same uid and type, so it replaces the previous row and the count stays
    // at one.
    ASSERT_TRUE(NS_ZELK_DB::addTaskSrcAndDest("t", "backup", item({path}, {"src-id"}),
                                              item({path}, {"cloud-1"}), 10, 1))
        << c.path;
    PeekRows rows = rowsOf("t");
    ASSERT_EQ(rows.size(), 1u) << c.path;
    EXPECT_EQ(rows[0][1], c.storedSource) << c.path;
    EXPECT_EQ(rows[0][3], c.storedDestination) << c.path;
    if (hasBar) continue;  // "|" separates paths and cannot be kept inside one

    _tag_ZELK_TASK_ITEAM_INFO from{};
    ASSERT_EQ(read("t", "backup", "from", from), 0u) << c.path;
    EXPECT_EQ(from.paths, std::vector<std::string>{path}) << c.path;
    _tag_ZELK_TASK_ITEAM_INFO to{};
    ASSERT_EQ(read("t", "backup", "to", to), 0u) << c.path;
    EXPECT_EQ(to.paths, std::vector<std::string>{path}) << c.path;
  }
  // The query itself needs the table to exist, so this also shows that the DROP TABLE text in one
  // of the paths was never run.
  EXPECT_EQ(peekCell(mainDbPath(), "select count(*) from native_users"), "0");
}

// Follows one backup through a write, the raw row, both reads and a rewrite.
TEST_F(SourcesDestinationsTest, BackupRowStoresPathsIdsAndTimes) {
  ASSERT_TRUE(NS_ZELK_DB::addTaskSrcAndDest(
      "t", "backup", item({"/a", "/b\nc"}, {"s1", "s2"}), item({"/dest"}, {"c1", "c2"}), 77, 4));
  PeekRows rows = rowsOf("t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "backup");
  // Paths are joined with "|", and the line break inside "/b\nc" is removed, not replaced. The
  // read below therefore gives "/bc".
  EXPECT_EQ(rows[0][1], "/a|/bc");
  EXPECT_EQ(rows[0][2], "s1|s2");
  EXPECT_EQ(rows[0][3], "/dest");
  // Of the two destination ids passed in, only the first is kept, while the source column above
  // keeps both.
  EXPECT_EQ(rows[0][4], "c1");
  EXPECT_EQ(rows[0][5], "0");
  EXPECT_EQ(rows[0][6], "4");
  // The call takes a single time and writes it to both time columns.
  EXPECT_EQ(rows[0][7], "77");
  EXPECT_EQ(rows[0][8], "77");

  _tag_ZELK_TASK_ITEAM_INFO from{};
  ASSERT_EQ(read("t", "backup", "from", from), 0u);
  EXPECT_EQ(from.paths, (std::vector<std::string>{"/a", "/bc"}));
  EXPECT_EQ(idsOf(from), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_FALSE(from.isgroup);

  _tag_ZELK_TASK_ITEAM_INFO to{};
  ASSERT_EQ(read("t", "backup", "to", to), 0u);
  EXPECT_EQ(to.paths, std::vector<std::string>{"/dest"});
  EXPECT_EQ(idsOf(to), std::vector<std::string>{"c1"});
  EXPECT_EQ(to.taskuid, "t");
  EXPECT_FALSE(to.isgroup);

  std::int64_t time = -1;
  ASSERT_TRUE(NS_ZELK_DB::getTaskTimesFromDB("t", TASK_SRC_OR_DEST_TYPE_SOURCE, time));
  EXPECT_EQ(time, 77);

  // A second add rewrites the same row.
  ASSERT_TRUE(NS_ZELK_DB::addTaskSrcAndDest("t", "backup", item({"/n"}), item({"/m"}, {"c9"}),
                                            88, 5));
  rows = rowsOf("t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "/n");
  EXPECT_EQ(rows[0][4], "c9");
  EXPECT_EQ(rows[0][6], "5");
}

// For a backup, the destination column holds only the group id. The read looks the group up and
// returns its name and member ids in place of that id.
TEST_F(SourcesDestinationsTest, MergeCloudDestinationReadsItsMembers) {
  MergeCloudInfoW group{};
  group.group_cloud_name = L"Both drives";
  group.members = {{true, L"m1"}, {false, L"m2"}};
  ASSERT_EQ(mainDbObject().setMergeCloudW(L"g1", group), 0);

  ASSERT_TRUE(NS_ZELK_DB::addTaskSrcAndDest("t", "backup", item({"/src"}),
                                            groupItem({"/d1", "/d2"}, "g1"), 1, 1));
  PeekRows rows = rowsOf("t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][4], "g1");
  EXPECT_EQ(rows[0][5], "1");

  _tag_ZELK_TASK_ITEAM_INFO to{};
  ASSERT_EQ(read("t", "backup", "to", to), 0u);
  EXPECT_TRUE(to.isgroup);
  EXPECT_EQ(to.groupid, "g1");
  EXPECT_EQ(to.groupname, "Both drives");
  ASSERT_EQ(to.ids.size(), 2u);
  EXPECT_EQ(to.ids[0].id, "m1");
  // The flag is the reverse of the member's boolean: m1 was saved with true and reads 0, m2 was
  // saved with false and reads 1.
  EXPECT_EQ(to.ids[0].flag, 0);
  EXPECT_EQ(to.ids[1].id, "m2");
  EXPECT_EQ(to.ids[1].flag, 1);
  EXPECT_EQ(to.paths, (std::vector<std::string>{"/d1", "/d2"}));

  // A group that no longer exists is reported by the read.
  ASSERT_EQ(mainDbObject().delMergeCloudW(L"g1"), 0);
  // The task row still names g1 after the group is deleted, so the failure comes from the lookup
  // of the group and not from a missing row.
  _tag_ZELK_TASK_ITEAM_INFO missing{};
  EXPECT_EQ(read("t", "backup", "to", missing), static_cast<unsigned int>(kCodeNoMergeCloud));
}

// A restore has its merge cloud on the source side. Unlike a backup destination, the read returns
// the group id itself as the only id and does not list the members.
TEST_F(SourcesDestinationsTest, RestoreFromMergeCloudReadsTheGroupOnTheSource) {
  MergeCloudInfoW group{};
  group.group_cloud_name = L"Pool";
  group.members = {{true, L"m1"}};
  ASSERT_EQ(mainDbObject().setMergeCloudW(L"g2", group), 0);
  ASSERT_TRUE(NS_ZELK_DB::addTaskSrcAndDest("r", "recovery", groupItem({"/cloud/x"}, "g2"),
                                            item({"/local"}), 3, 2));
  _tag_ZELK_TASK_ITEAM_INFO from{};
  ASSERT_EQ(read("r", "recovery", "from", from), 0u);
  EXPECT_TRUE(from.isgroup);
  EXPECT_EQ(idsOf(from), std::vector<std::string>{"g2"});
  EXPECT_EQ(from.groupname, "Pool");
  EXPECT_EQ(from.paths, std::vector<std::string>{"/cloud/x"});

  // A record reused from another read keeps the ids it held before; the name
  // still comes from the group just read.
  MergeCloudInfoW other{};
  other.group_cloud_name = L"Other";
  ASSERT_EQ(mainDbObject().setMergeCloudW(L"g9", other), 0);
  // The stale id g9 belongs to an existing group, so a lookup through the ids already in the
  // record would succeed and return "Other". Only a lookup through the group id of the row gives
  // "Pool".
  _tag_ZELK_TASK_ITEAM_INFO reused = item({}, {"g9"});
  ASSERT_EQ(read("r", "recovery", "from", reused), 0u);
  EXPECT_EQ(reused.groupid, "g2");
  EXPECT_EQ(reused.groupname, "Pool");
}

TEST_F(SourcesDestinationsTest, ReadErrors) {
  _tag_ZELK_TASK_ITEAM_INFO out{};
  EXPECT_EQ(read("none", "backup", "from", out), kNoSideRow);
  EXPECT_EQ(read("none", "backup", "to", out), kNoSideRow);
  ASSERT_TRUE(NS_ZELK_DB::addTaskSrcAndDest("t", "backup", item({"/a"}), item({"/b"}), 1, 1));
  // Needs the row written just above, because a task without one gives kNoSideRow for valid sides.
  EXPECT_EQ(read("t", "backup", "sideways", out), kBadSide);
  // The same task has a backup row, but the type is part of the lookup.
  EXPECT_EQ(read("t", "recovery", "from", out), kNoSideRow);
  // A version mismatch is only logged.
  EXPECT_EQ(read("t", "backup", "to", out, 9), 0u);
}

// The first side written creates the row and the second completes it. Each write may change only
// its own path, ids and time, plus the version they share.
TEST_F(SourcesDestinationsTest, SideWritesInsertThenUpdateWithoutTouchingTheTaskFile) {
  _tag_ZELK_TASK_ITEAM_INFO source = item({"/s'1"}, {"a", "b"});
  std::int64_t fromTime = 100;
  ASSERT_TRUE(NS_ZELK_DB::updateTaskSrcOrDestFromDB("t", "backup", TASK_SRC_OR_DEST_TYPE_SOURCE,
                                                    source, fromTime, 2));
  PeekRows rows = rowsOf("t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "/s?1");
  EXPECT_EQ(rows[0][2], "a|b");
  EXPECT_EQ(rows[0][7], "100");
  // The destination has not been written yet, so its time is 0.
  EXPECT_EQ(rows[0][8], "0");

  _tag_ZELK_TASK_ITEAM_INFO destination = item({"/d'1"}, {"c1"});
  std::int64_t toTime = 200;
  ASSERT_TRUE(NS_ZELK_DB::updateTaskSrcOrDestFromDB(
      "t", "backup", TASK_SRC_OR_DEST_TYPE_DESTINATION, destination, toTime, 3));
  rows = rowsOf("t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][3], "/d?1");
  EXPECT_EQ(rows[0][4], "c1");
  EXPECT_EQ(rows[0][6], "3");
  // The source time survives the destination write; only the other time column moves, to 200.
  EXPECT_EQ(rows[0][7], "100");
  EXPECT_EQ(rows[0][8], "200");

  _tag_ZELK_TASK_ITEAM_INFO to{};
  ASSERT_EQ(read("t", "backup", "to", to), 0u);
  EXPECT_EQ(to.paths, std::vector<std::string>{"/d'1"});

  // A value that names neither side. The write has to be refused.
  auto other = static_cast<TASK_SRC_OR_DEST_TYPE>(3);
  EXPECT_FALSE(NS_ZELK_DB::updateTaskSrcOrDestFromDB("t", "backup", other, to, toTime, 3));
  // One-sided writes go to the main database alone and must not create the task's own file.
  EXPECT_FALSE(std::filesystem::exists(backupTaskPath("t")));
}

// Inserting and updating one side must end in the same row. The cases also fix the column rules: a
// source keeps all its ids, a destination only the first, and a group writes its id in place of
// both. The isdestgroup column marks a merge cloud on either side, so a recovery from a group sets
// it to 1 although the group is the source.
TEST_F(SourcesDestinationsTest, SideWriteStoresTheSameRowWhetherItInsertsOrUpdates) {
  struct Case {
    const char* type;
    TASK_SRC_OR_DEST_TYPE side;
    bool group;
    const char* srcids;
    const char* destids;
    const char* isdestgroup;
  };
  static const Case kCases[] = {
      {"recovery", TASK_SRC_OR_DEST_TYPE_SOURCE, false, "cloudA|cloudB", "", "0"},
      {"recovery", TASK_SRC_OR_DEST_TYPE_SOURCE, true, "g1", "", "1"},
      {"recovery", TASK_SRC_OR_DEST_TYPE_DESTINATION, false, "", "cloudA", "0"},
      {"backup", TASK_SRC_OR_DEST_TYPE_SOURCE, false, "cloudA|cloudB", "", "0"},
      {"backup", TASK_SRC_OR_DEST_TYPE_DESTINATION, false, "", "cloudA", "0"},
      {"backup", TASK_SRC_OR_DEST_TYPE_DESTINATION, true, "", "g1", "1"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    // A fresh uid for each case makes the first write an insert and the second an update.
    const std::string uid = "task" + std::to_string(n++);
    const std::string what = uid + " " + c.type + (c.group ? " group" : "");
    _tag_ZELK_TASK_ITEAM_INFO side =
        c.group ? groupItem({"/p"}, "g1") : item({"/p"}, {"cloudA", "cloudB"});
    std::int64_t time = 5;
    ASSERT_TRUE(NS_ZELK_DB::updateTaskSrcOrDestFromDB(uid, c.type, c.side, side, time, 1))
        << what;
    const PeekRows inserted = rowsOf(uid);
    ASSERT_EQ(inserted.size(), 1u) << what;
    // NULL is turned into the word "NULL", so an expected empty string means that the untouched
    // side holds empty text and not NULL.
    EXPECT_EQ(inserted[0][2].value_or("NULL"), c.srcids) << what;
    EXPECT_EQ(inserted[0][4].value_or("NULL"), c.destids) << what;
    EXPECT_EQ(inserted[0][5], c.isdestgroup) << what;
    ASSERT_TRUE(NS_ZELK_DB::updateTaskSrcOrDestFromDB(uid, c.type, c.side, side, time, 1))
        << what;
    // Compares all nine selected columns, including paths, version and times.
    EXPECT_EQ(rowsOf(uid), inserted) << what;
  }
}

// Both sides of a restore share the one group mark in the row, and it belongs to the source. The
// order here matters: the destination is written second, when it could wipe the mark.
TEST_F(SourcesDestinationsTest, RestoreFromAMergeCloudWrittenSideBySide) {
  MergeCloudInfoW group{};
  group.group_cloud_name = L"Pool";
  group.members = {{true, L"m1"}, {false, L"m2"}};
  ASSERT_EQ(mainDbObject().setMergeCloudW(L"g2", group), 0);
  _tag_ZELK_TASK_ITEAM_INFO source = groupItem({"/cloud/x"}, "g2");
  _tag_ZELK_TASK_ITEAM_INFO destination = item({"/local"}, {"here"});
  std::int64_t time = 7;
  ASSERT_TRUE(NS_ZELK_DB::updateTaskSrcOrDestFromDB("r", "recovery", TASK_SRC_OR_DEST_TYPE_SOURCE,
                                                    source, time, 2));
  // The destination write of a restore does not describe the merge cloud and
  // leaves the source's mark alone.
  ASSERT_TRUE(NS_ZELK_DB::updateTaskSrcOrDestFromDB(
      "r", "recovery", TASK_SRC_OR_DEST_TYPE_DESTINATION, destination, time, 2));

  _tag_ZELK_TASK_ITEAM_INFO from{};
  ASSERT_EQ(read("r", "recovery", "from", from), 0u);
  EXPECT_TRUE(from.isgroup);
  EXPECT_EQ(idsOf(from), std::vector<std::string>{"g2"});
  EXPECT_EQ(from.groupname, "Pool");
  EXPECT_EQ(from.paths, std::vector<std::string>{"/cloud/x"});
  _tag_ZELK_TASK_ITEAM_INFO to{};
  ASSERT_EQ(read("r", "recovery", "to", to), 0u);
  // The row is still marked as a group at this point, so the read has to ignore the mark for the
  // destination of a restore.
  EXPECT_FALSE(to.isgroup);
  EXPECT_EQ(idsOf(to), std::vector<std::string>{"here"});

  // A plain source written later takes the mark away again.
  _tag_ZELK_TASK_ITEAM_INFO plain = item({"/cloud/y"}, {"c1"});
  ASSERT_TRUE(NS_ZELK_DB::updateTaskSrcOrDestFromDB("r", "recovery", TASK_SRC_OR_DEST_TYPE_SOURCE,
                                                    plain, time, 3));
  _tag_ZELK_TASK_ITEAM_INFO again{};
  ASSERT_EQ(read("r", "recovery", "from", again), 0u);
  EXPECT_FALSE(again.isgroup);
  EXPECT_EQ(idsOf(again), std::vector<std::string>{"c1"});
}

// The two failures treat the output differently. An invalid side leaves it at 55, while a missing
// row sets it to 0, so callers cannot count on their old value after a failed call.
TEST_F(SourcesDestinationsTest, TimesOfTheBackupRow) {
  std::int64_t time = 55;
  EXPECT_FALSE(NS_ZELK_DB::getTaskTimesFromDB("t", static_cast<TASK_SRC_OR_DEST_TYPE>(3), time));
  EXPECT_EQ(time, 55);
  EXPECT_FALSE(NS_ZELK_DB::getTaskTimesFromDB("t", TASK_SRC_OR_DEST_TYPE_SOURCE, time));
  EXPECT_EQ(time, 0);
  ASSERT_TRUE(NS_ZELK_DB::addTaskSrcAndDest("t", "backup", item({"/a"}), item({"/b"}), 9, 1));
  std::int64_t from = 0;
  std::int64_t to = 0;
  ASSERT_TRUE(NS_ZELK_DB::getTaskTimesFromDB("t", TASK_SRC_OR_DEST_TYPE_SOURCE, from));
  ASSERT_TRUE(NS_ZELK_DB::getTaskTimesFromDB("t", TASK_SRC_OR_DEST_TYPE_DESTINATION, to));
  EXPECT_EQ(from, 9);
  EXPECT_EQ(to, 9);
}

TEST_F(SourcesDestinationsTest, OriginalFlagLivesOnTheRecoveryRow) {
  bool original = true;
  // Unlike the side reads, which only return a code, a missing row here also sets the output to
  // false; it starts as true to show that.
  EXPECT_EQ(NS_ZELK_DB::getTaskOriginal(L"r", original), kNoOriginalRow);
  EXPECT_FALSE(original);
  ASSERT_TRUE(NS_ZELK_DB::addTaskSrcAndDest("r", "recovery", item({"/c"}, {"cloud"}),
                                            item({"/l"}), 1, 1));
  EXPECT_EQ(NS_ZELK_DB::getTaskOriginal(L"r", original), 0u);
  EXPECT_FALSE(original);  // NULL reads false
  // The recovery row added above must exist first, since the flag is a column of that row.
  ASSERT_TRUE(NS_ZELK_DB::updateTaskOriginal(L"r", true));
  EXPECT_EQ(NS_ZELK_DB::getTaskOriginal(L"r", original), 0u);
  EXPECT_TRUE(original);
}

// Despite its name, setTaskSrcDestInfo only answers whether the task has a backup row. With none
// it returns false and does not insert one, and with the row stored under version 1 it returns
// true for 1 and 2 alike.
TEST_F(SourcesDestinationsTest, CheckOfTheBackupRowNeverWrites) {
  EXPECT_FALSE(NS_ZELK_DB::setTaskSrcDestInfo(L"t", 1));
  EXPECT_TRUE(rowsOf("t").empty());
  ASSERT_TRUE(NS_ZELK_DB::addTaskSrcAndDest("t", "backup", item({"/a"}), item({"/b"}, {"c"}), 1,
                                            1));
  EXPECT_TRUE(NS_ZELK_DB::setTaskSrcDestInfo(L"t", 1));
  EXPECT_TRUE(NS_ZELK_DB::setTaskSrcDestInfo(L"t", 2));
  EXPECT_EQ(rowsOf("t").size(), 1u);
}

// Deletion goes by uid alone, so the backup and recovery rows of "t" both go. Task "u" is there to
// show that other tasks keep theirs.
TEST_F(SourcesDestinationsTest, DeleteRemovesEveryTypeOfTheTask) {
  ASSERT_TRUE(NS_ZELK_DB::addTaskSrcAndDest("t", "backup", item({"/a"}), item({"/b"}), 1, 1));
  ASSERT_TRUE(NS_ZELK_DB::addTaskSrcAndDest("t", "recovery", item({"/a"}), item({"/b"}), 1, 1));
  ASSERT_TRUE(NS_ZELK_DB::addTaskSrcAndDest("u", "backup", item({"/a"}), item({"/b"}), 1, 1));
  ASSERT_TRUE(NS_ZELK_DB::deleteTaskSrcAndDest("t"));
  EXPECT_TRUE(rowsOf("t").empty());
  EXPECT_EQ(rowsOf("u").size(), 1u);
  // Returns false here, and the check after it shows that the stored source path has not changed.
  EXPECT_FALSE(NS_ZELK_DB::updateTaskSrcAndDest("u", item({"/x"}), item({"/y"}), 1));
  EXPECT_EQ(rowsOf("u")[0][1], "/a");
}

// A library that cannot open its main database answers failure from every
// export of these families, never success.
TEST(UnstartableLibraryTest, ExportsReportFailure) {
  UnstartableLibrary unstartable;
  // Starts as true, so the false expected after the call has to be written by the export even when
  // it fails.
  bool original = true;
  EXPECT_EQ(NS_ZELK_DB::getTaskOriginal(L"r", original), kUnavailable);
  EXPECT_FALSE(original);
  _tag_ZELK_TASK_ITEAM_INFO out{};
  EXPECT_EQ(NS_ZELK_DB::getTaskSrcOrDestFromDB("t", "backup", "from", out, -1), kUnavailable);
  EXPECT_FALSE(NS_ZELK_DB::setTaskSrcDestInfo(L"t", 1));
  std::string name;
  // This function reports failure as 0, the opposite of the two calls above, where 0 means
  // success. Its result must not be tested the same way.
  EXPECT_EQ(NS_ZELK_DB::getCloudNameByID(L"c", name), 0u);
  std::int64_t time = 0;
  EXPECT_FALSE(NS_ZELK_DB::getMergeCloudInfoChangeTime("g", time));
  EXPECT_FALSE(NS_ZELK_DB::updateMgrerCloudInfoChangeTime("g", 1));
  _tag_ZELK_PARAM_DETAIL config{};
  EXPECT_FALSE(NS_ZELK_DB::getConfigInfo(L"pc", config));
  _tag_ZELK_NATIVE_USER_INFO user{};
  EXPECT_FALSE(NS_ZELK_DB::getNativeLastLogUser(user));
  EXPECT_FALSE(NS_ZELK_DB::setAllUserFalse());
}

}  // namespace
}  // namespace zelkdb::testing
