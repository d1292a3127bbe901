// Task owners, tasks created here and change times against a real main
// database.
#include <gtest/gtest.h>

#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "support/LibraryFixture.h"
#include "support/TasksRawSql.h"

namespace zelkdb::testing {
namespace {

// Builds an owner record whose own taskuid is a decoy: the tests expect the uid passed as the
// argument to be the key. wcsncpy adds no terminator when the source fills the count, so user
// names must stay shorter than 64 units.
_tag_ZELK_NATIVE_TASK_INFO owner(const wchar_t* user) {
  _tag_ZELK_NATIVE_TASK_INFO info{};
  std::wcsncpy(info.taskuid, L"ignored", 64);
  std::wcsncpy(info.userid, user, 64);
  return info;
}

using BookkeepingTest = LibraryTest;

TEST_F(BookkeepingTest, FirstOwnerOfATaskStays) {
  ASSERT_TRUE(NS_ZELK_DB::setNativeTaskInfo(L"t1", owner(L"alice")));
  // The second write reports success although it changes nothing, so a caller who needs to know
  // the owner has to read it back.
  EXPECT_TRUE(NS_ZELK_DB::setNativeTaskInfo(L"t1", owner(L"bob")));

  _tag_ZELK_NATIVE_TASK_INFO read{};
  ASSERT_TRUE(NS_ZELK_DB::getNativeTaskInfo(L"t1", read));
  EXPECT_STREQ(read.taskuid, L"t1");  // the argument, not the record's taskuid
  EXPECT_STREQ(read.userid, L"alice");
  EXPECT_EQ(rawScalar(mainDbPath(), "select count(*) from native_tasks"), "1");
}

TEST_F(BookkeepingTest, OwnersAreListedAndDeleted) {
  ASSERT_TRUE(NS_ZELK_DB::setNativeTaskInfo(L"t1", owner(L"alice")));
  ASSERT_TRUE(NS_ZELK_DB::setNativeTaskInfo(L"t2", owner(L"alice")));
  ASSERT_TRUE(NS_ZELK_DB::setNativeTaskInfo(L"t3", owner(L"bob")));

  std::vector<_tag_ZELK_NATIVE_TASK_INFO> all;
  ASSERT_TRUE(NS_ZELK_DB::getNativeTasks(all));
  EXPECT_EQ(all.size(), 3u);

  // The list starts with an entry to show that results are appended, not put in its place. The
  // comparison uses sets so that the order of the rows does not matter.
  std::vector<std::string> ofAlice{"kept"};
  ASSERT_TRUE(NS_ZELK_DB::getNativeTasksByUid("alice", ofAlice));
  EXPECT_EQ(std::set<std::string>(ofAlice.begin(), ofAlice.end()),
            (std::set<std::string>{"kept", "t1", "t2"}));

  std::vector<std::string> ofNobody;
  ASSERT_TRUE(NS_ZELK_DB::getNativeTasksByUid("nobody", ofNobody));
  EXPECT_TRUE(ofNobody.empty());

  ASSERT_TRUE(NS_ZELK_DB::delNativeTask(L"t1"));
  _tag_ZELK_NATIVE_TASK_INFO read{};
  // A marker for the failed read below: when the row is gone, the caller's record must stay as it
  // was.
  read.userid[0] = L'x';
  EXPECT_FALSE(NS_ZELK_DB::getNativeTaskInfo(L"t1", read));
  EXPECT_EQ(read.userid[0], L'x');
}

TEST_F(BookkeepingTest, TaskCreatedHereIsOneRow) {
  EXPECT_FALSE(NS_ZELK_DB::isTaskCreatedNative(L"t1"));
  EXPECT_TRUE(NS_ZELK_DB::setTaskCreatedNative(L"t1"));
  // Marking a task twice succeeds both times, and the uid is still listed once.
  EXPECT_TRUE(NS_ZELK_DB::setTaskCreatedNative(L"t1"));
  EXPECT_TRUE(NS_ZELK_DB::setTaskCreatedNative(L"t2"));
  EXPECT_TRUE(NS_ZELK_DB::isTaskCreatedNative(L"t1"));

  std::set<std::string> created;
  ASSERT_TRUE(NS_ZELK_DB::getTasksCreatedNative(created));
  EXPECT_EQ(created, (std::set<std::string>{"t1", "t2"}));

  ASSERT_TRUE(NS_ZELK_DB::delTaskCreatedNative(L"t1"));
  EXPECT_FALSE(NS_ZELK_DB::isTaskCreatedNative(L"t1"));
}

TEST_F(BookkeepingTest, ChangeTimesAreSetUpdatedAndListed) {
  type_ZELK_TASKUID_DATATIME times{};
  times.taskuid = "not used";
  // Too large for 32 bits, and the other time is negative: both must come back unchanged, so no
  // range check or narrowing may happen on the way.
  times.revisetime = 1700000000123;
  times.otherInfoRevisetime = -5;

  // Updating alone creates nothing.
  EXPECT_TRUE(NS_ZELK_DB::updataTaskInfoChangeTime(L"t1", times));
  type_ZELK_TASKUID_DATATIME read{};
  // The update above returned true without a row to change. This marker and the failed read show
  // that no row was made.
  read.revisetime = 1;
  EXPECT_FALSE(NS_ZELK_DB::getTaskInfoChangeTime(L"t1", read));
  EXPECT_EQ(read.revisetime, 1);

  ASSERT_TRUE(NS_ZELK_DB::setTaskInfoChangeTime(L"t1", times));
  read.taskuid = "mine";
  ASSERT_TRUE(NS_ZELK_DB::getTaskInfoChangeTime(L"t1", read));
  EXPECT_EQ(read.taskuid, "mine");  // only the times are written
  EXPECT_EQ(read.revisetime, 1700000000123);
  EXPECT_EQ(read.otherInfoRevisetime, -5);

  times.revisetime = 2;
  times.otherInfoRevisetime = 3;
  // The row exists by now, so setting overwrites it: the count stays 1 and the list shows the new
  // times 2 and 3.
  ASSERT_TRUE(NS_ZELK_DB::setTaskInfoChangeTime(L"t1", times));
  ASSERT_TRUE(NS_ZELK_DB::updataTaskInfoChangeTime(L"t1", times));
  EXPECT_EQ(rawScalar(mainDbPath(), "select count(*) from task_updata_time"), "1");

  std::vector<type_ZELK_TASKUID_DATATIME> all;
  ASSERT_TRUE(NS_ZELK_DB::getTasksInfoChangeTime(all));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].taskuid, "t1");
  // The key comes from the row, but extra is left empty by the listing.
  EXPECT_TRUE(all[0].extra.empty());
  EXPECT_EQ(all[0].revisetime, 2);
  EXPECT_EQ(all[0].otherInfoRevisetime, 3);

  ASSERT_TRUE(NS_ZELK_DB::delTaskInfoChangeTime(L"t1"));
  EXPECT_FALSE(NS_ZELK_DB::getTaskInfoChangeTime(L"t1", read));
}

TEST_F(BookkeepingTest, KeysWithQuotesAreStoredAsGiven) {
  // The quotes and the comment sign would end a literal if the uid were pasted into the SQL text.
  // Reading the same text back shows that it travelled as a value, and the later calls show the
  // same for the table of created tasks.
  const wchar_t* uid = L"o'hara\"; --";
  ASSERT_TRUE(NS_ZELK_DB::setNativeTaskInfo(uid, owner(L"x'); DROP TABLE native_tasks;--")));
  _tag_ZELK_NATIVE_TASK_INFO read{};
  ASSERT_TRUE(NS_ZELK_DB::getNativeTaskInfo(uid, read));
  EXPECT_STREQ(read.userid, L"x'); DROP TABLE native_tasks;--");
  ASSERT_TRUE(NS_ZELK_DB::setTaskCreatedNative(uid));
  EXPECT_TRUE(NS_ZELK_DB::isTaskCreatedNative(uid));
}

}  // namespace
}  // namespace zelkdb::testing
