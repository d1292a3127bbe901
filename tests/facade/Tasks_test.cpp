// Task record exports against a real main database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/helpers/TasksHelper.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"
#include "support/TasksRawSql.h"
#include "support/TempDir.h"
#include "support/TestSystem.h"

namespace zelkdb::testing {
namespace {

// N is deduced from the array, so the limit follows the field's real size. wcsncpy adds no
// terminator when the text fills the limit, hence the explicit one: with N = 4, "abcde" becomes
// "abc". Shorter text is padded with zeros.
template <std::size_t N>
void put(wchar_t (&field)[N], const wchar_t* text) {
  std::wcsncpy(field, text, N - 1);
  field[N - 1] = L'\0';
}

// Fields not set here are zero or empty, so a test states just the values it cares about. A uid
// too long for its field is cut by put().
_tag_ZELK_TASK_BASE_INFO makeTask(const wchar_t* uid, int type = 1) {
  _tag_ZELK_TASK_BASE_INFO info{};
  put(info.uid, uid);
  put(info.name, L"name");
  put(info.displayname, L"shown");
  put(info.pcid, L"pc-1");
  put(info.hostname, L"host");
  info.type = type;
  return info;
}

class TasksTest : public LibraryTest {
 protected:
  // Reads one value straight from the main database file, past the exports. Results are compared
  // as text, so a count of one is "1".
  std::optional<std::string> cell(const std::string& sql) { return rawScalar(mainDbPath(), sql); }
};

// The second save carries a start time of 0 and a validstate of 0, either of which could wipe what
// the row holds. The row keeps 500 and its invalid mark, while the name does change.
TEST_F(TasksTest, AddTaskTwiceUpdatesOneRowKeepingValidityAndStartTime) {
  _tag_ZELK_TASK_BASE_INFO first = makeTask(L"t1");
  first.laststarttime = 500;
  first.validstate = 0;
  ASSERT_TRUE(NS_ZELK_DB::addTask(first));
  ASSERT_TRUE(NS_ZELK_DB::updateTaskDestCloudValid(L"t1", false));

  _tag_ZELK_TASK_BASE_INFO second = makeTask(L"t1");
  put(second.name, L"renamed");
  second.laststarttime = 0;
  second.validstate = 0;  // ignored for an existing task
  ASSERT_TRUE(NS_ZELK_DB::addTask(second));

  EXPECT_EQ(cell("select count(*) from tasks"), "1");
  // Starts as true so that the false below must come from the row.
  bool valid = true;
  ASSERT_TRUE(NS_ZELK_DB::getTaskDestCloudValid(L"t1", valid));
  EXPECT_FALSE(valid);
  std::int64_t start = 0;
  ASSERT_TRUE(NS_ZELK_DB::getLastStartTime(L"t1", start));
  EXPECT_EQ(start, 500);
  std::string name;
  ASSERT_TRUE(NS_ZELK_DB::getBakTaskName(L"t1", name));
  EXPECT_EQ(name, "renamed");
}

TEST_F(TasksTest, NewTaskHasNoRestoreParamsAndAFreshChangeStamp) {
  // The stamp is in milliseconds but time() counts whole seconds, so the upper limit is moved one
  // second on. If both calls return 100, the accepted range is 100000 up to, but not including,
  // 101000.
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"t1")));
  const std::int64_t after = (static_cast<std::int64_t>(std::time(nullptr)) + 1) * 1000;

  // Both outputs start with values the row cannot give, so the 0 and false below show that they
  // were written.
  int rversion = 7;
  bool isNeedDb = true;
  EXPECT_EQ(NS_ZELK_DB::getInstance()->getRestoreParam(L"t1", rversion, isNeedDb), 0u);
  EXPECT_EQ(rversion, 0);
  EXPECT_FALSE(isNeedDb);
  std::int64_t udata = 0;
  ASSERT_TRUE(NS_ZELK_DB::getTaskUdateForDB(L"t1", udata));
  EXPECT_GE(udata, before);
  EXPECT_LT(udata, after);
}

TEST_F(TasksTest, RestoreParamsRoundTripAndMissingRowLeavesOutputs) {
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"t1")));
  NS_ZELK_DB* db = NS_ZELK_DB::getInstance();
  EXPECT_EQ(db->updateRestoreParam(L"t1", 3, true), 0u);
  int rversion = 0;
  bool isNeedDb = false;
  EXPECT_EQ(db->getRestoreParam(L"t1", rversion, isNeedDb), 0u);
  EXPECT_EQ(rversion, 3);
  EXPECT_TRUE(isNeedDb);

  // A missing row also returns 0, the success code, and leaves both outputs alone. The return
  // value therefore does not tell a caller whether the task exists; preset outputs do.
  rversion = 42;
  isNeedDb = false;
  EXPECT_EQ(db->getRestoreParam(L"none", rversion, isNeedDb), 0u);
  EXPECT_EQ(rversion, 42);
  EXPECT_FALSE(isNeedDb);
}

// ---- status numbering ------------------------------------------------------------

TEST(TaskStatusNumbering, WritingMapsRecordStatusToStoredStatus) {
  // The mapping loses information: 2 and 3 are both stored as 3, 7 and 8 both as 8, and the values
  // 4 and 9 fall to 0. Reading back therefore needs the task type and the error text as well.
  static const struct {
    int taskstatus;
    int stored;
  } kCases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 0}, {5, 7}, {6, 5}, {7, 8}, {8, 8}, {9, 0}};
  for (const auto& c : kCases) {
    EXPECT_EQ(TasksHelper::toStoredTaskStatus(c.taskstatus), c.stored) << "taskstatus " << c.taskstatus;
  }
}

TEST(TaskStatusNumbering, ReadingMapsStoredStatusByTypeAndErrorText) {
  // Stored 3 becomes 2 for types 1 and 4, 3 for 0x20 and 0x02, and 0 for 0x40. Stored 8 becomes 7
  // with an error text and 8 without. Stored 0 reads as 4, so a record saved with status 0 does
  // not come back as 0. The unused numbers 2 and 4 give 0.
  static const struct {
    int stored;
    int type;
    bool hasErrorText;
    int taskstatus;
  } kCases[] = {
      {0, 1, false, 4},    {1, 1, false, 1},    {3, 1, false, 2},    {3, 4, false, 2},
      {3, 0x20, false, 3}, {3, 0x02, false, 3}, {3, 0x40, false, 0}, {5, 1, false, 6},
      {7, 1, false, 5},    {8, 1, false, 8},    {8, 1, true, 7},     {2, 1, false, 0},
      {4, 1, false, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TasksHelper::fromStoredTaskStatus(c.stored, c.type, c.hasErrorText), c.taskstatus)
        << "stored " << c.stored << " type " << c.type << " error text " << c.hasErrorText;
  }
}

TEST_F(TasksTest, StatusTravelsThroughTheStoredNumbering) {
  static const struct {
    int type;
    int taskstatus;
    const char* progress;
    const char* stored;
    // May differ from the status written: type 0x40 with status 3 is stored as "3" but reads back
    // as 0, because the type decides what a stored 3 means.
    int readBack;
  } kCases[] = {
      {1, 2, "", "3", 2},        // backup: running reads back as 2
      {0x20, 3, "", "3", 3},     // restore flag
      {0x40, 3, "", "3", 0},     // second family
      {1, 8, "", "8", 8},        // failed without text
      {1, 7, "[5] x", "8", 7},   // failed with text
      {1, 5, "", "7", 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " taskstatus " << c.taskstatus);
    // The uid is the same in each case, so from the second case on addTask updates the row. The
    // type has to be rewritten too: the 0x40 case would read back 3 if the row still had type
    // 0x20.
    _tag_ZELK_TASK_BASE_INFO task = makeTask(L"s", c.type);
    task.taskstatus = c.taskstatus;
    task.progress = c.progress;
    ASSERT_TRUE(NS_ZELK_DB::addTask(task));
    EXPECT_EQ(cell("select status from tasks where uid = 's'"), c.stored);
    _tag_ZELK_TASK_BASE_INFO read{};
    ASSERT_TRUE(NS_ZELK_DB::getTask(L"s", read));
    EXPECT_EQ(read.taskstatus, c.readBack);
  }
}

// ---- error code from the progress text --------------------------------------------

TEST(TaskErrorCode, ReadFromTheTextBetweenTheBrackets) {
  // The code is the number between the first brackets, with two fallbacks: without brackets the
  // whole text is tried, and without a closing one the rest of the text. Text that gives no number
  // leaves the caller's value unchanged and is not reported as code 0.
  static const struct {
    const char* progress;
    int expected;  // errcode starts at -5
  } kCases[] = {
      {"[12] failed to upload", 12},
      {"[] nothing", -5},
      {"ab", -5},             // too short: logged, ignored
      {"[x1] word", -5},      // not a number
      {"404", 404},           // no brackets: the whole text
      {"[-7", -7},            // no closing bracket: up to the end
      {"]x[3", -5},           // "]" before "[": nothing between
      {"", -5},
  };
  for (const auto& c : kCases) {
    _tag_ZELK_TASKLIST_INFO row{};
    row.progress = c.progress;
    _tag_ZELK_TASK_BASE_INFO info{};
    // No text in the table contains -5, so finding it afterwards means that no code was taken from
    // the text.
    info.errcode = -5;
    TasksHelper::convertTaskInfoFromDB(row, &info);
    EXPECT_EQ(info.errcode, c.expected) << "progress \"" << c.progress << "\"";
  }
}

// The "too short" check counts characters, not bytes.
TEST_F(TasksTest, ShortErrorTextIsLoggedByItsCharacters) {
  // Three characters is the shortest length that passes. The first two texts have four and three
  // bytes, so a check on bytes would let them through; the last two sit exactly on the limit.
  static const struct {
    const char* progress;
    bool logged;
  } kCases[] = {
      {"\xC3\xA9\xC3\xA9", true},                     // two characters, four bytes
      {"\xE2\x82\xAC", true},                          // one character, three bytes
      {"\xC3\xA9\xC3\xA9\xC3\xA9", false},              // three characters
      {"abc", false},
  };
  // Has to match the library's log message exactly, or the counts stay at zero.
  const std::string marker = "[TasksHelper]ErrMsg format error!";
  // Reads the whole log again on each call and counts the marker. This works only if the message
  // has reached the file by the time the conversion returns.
  auto countInLog = [&marker] {
    const std::string log = readFileBytes(currentLogFilePath());
    std::size_t count = 0;
    for (std::size_t at = log.find(marker); at != std::string::npos;
         at = log.find(marker, at + 1)) {
      ++count;
    }
    return count;
  };
  // Counting makes sense only when the library is writing to a log file, so that is settled first.
  ASSERT_FALSE(currentLogFilePath().empty());
  for (const auto& c : kCases) {
    // The log may already hold the marker from an earlier case, so the growth is compared and not
    // the total.
    const std::size_t before = countInLog();
    _tag_ZELK_TASKLIST_INFO row{};
    row.progress = c.progress;
    _tag_ZELK_TASK_BASE_INFO info{};
    info.errcode = -5;
    TasksHelper::convertTaskInfoFromDB(row, &info);
    EXPECT_EQ(info.errcode, -5);
    EXPECT_EQ(countInLog(), before + (c.logged ? 1 : 0)) << c.progress;
  }
}

TEST_F(TasksTest, ErrorTextWrittenByTheExportGivesTheCode) {
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"t1")));
  // The export stores the text in the column that getTask returns as progress. The number is not
  // stored separately by this test; it is worked out from the text when the record is read.
  ASSERT_TRUE(NS_ZELK_DB::updateBakTaskErrCode(L"t1", "[1234] quota exceeded"));
  _tag_ZELK_TASK_BASE_INFO info{};
  ASSERT_TRUE(NS_ZELK_DB::getTask(L"t1", info));
  EXPECT_EQ(info.errcode, 1234);
  EXPECT_EQ(info.progress, "[1234] quota exceeded");
  std::string text;
  ASSERT_TRUE(NS_ZELK_DB::getBakTaskErrCode(L"t1", text));
  EXPECT_EQ(text, "[1234] quota exceeded");
}

// ---- conversions -------------------------------------------------------------------

TEST_F(TasksTest, GetTaskConvertsEveryColumn) {
  _tag_ZELK_TASK_BASE_INFO task = makeTask(L"t1", 1);
  task.cloudtype = 4;
  // The five times differ, so two swapped columns would be noticed.
  task.createtime = 11;
  task.lastexectime = 12;
  task.laststarttime = 13;
  task.lastrestime = 14;
  task.lastresexectime = 15;
  // Too large for 32 bits, so a narrowing anywhere between the record and the column would change
  // it.
  task.datasize = 1LL << 40;
  task.file = 9;
  task.curversion = 6;
  task.isneedretry = true;
  task.enable = true;
  task.encrypt = "aes";
  // The non-ASCII letter checks the conversion from wide text to the database and back.
  put(task.clouduid, L"cloud-ü");
  put(task.location, L"/data");
  put(task.taskPathFromCloud, L"/remote");
  ASSERT_TRUE(NS_ZELK_DB::addTask(task));

  _tag_ZELK_TASK_BASE_INFO read{};
  read.errcode = 77;
  ASSERT_TRUE(NS_ZELK_DB::getTask(L"t1", read));
  EXPECT_STREQ(read.uid, L"t1");
  EXPECT_STREQ(read.name, L"name");
  EXPECT_STREQ(read.displayname, L"shown");
  EXPECT_STREQ(read.clouduid, L"cloud-ü");
  EXPECT_STREQ(read.location, L"/data");
  EXPECT_STREQ(read.taskPathFromCloud, L"/remote");
  EXPECT_STREQ(read.pcid, L"pc-1");
  EXPECT_STREQ(read.hostname, L"host");
  // The saved record left this flag and taskfamily at zero; both are filled in when the row is
  // read.
  EXPECT_TRUE(read.haspcid);
  EXPECT_EQ(read.taskfamily, 1);
  EXPECT_EQ(read.cloudtype, 4);
  EXPECT_EQ(read.createtime, 11);
  EXPECT_EQ(read.lastexectime, 12);
  EXPECT_EQ(read.laststarttime, 13);
  EXPECT_EQ(read.lastrestime, 14);
  EXPECT_EQ(read.lastresexectime, 15);
  EXPECT_EQ(read.datasize, 1LL << 40);
  EXPECT_EQ(read.file, 9);
  // The record was saved with 6 in curversion alone. For a type 1 task that value goes into the
  // bversion column, which then feeds both fields on reading.
  EXPECT_EQ(read.bversion, 6);
  EXPECT_EQ(read.curversion, 6);  // backup tasks report bversion
  EXPECT_TRUE(read.isneedretry);
  EXPECT_TRUE(read.enable);
  EXPECT_EQ(read.validstate, 0);
  EXPECT_EQ(read.encrypt, "aes");
  EXPECT_EQ(read.errcode, 77);  // no error text: unchanged
}

TEST_F(TasksTest, SavingARecordGetTaskReturnedChangesNoVersion) {
  // Type 1 reports bversion in curversion; every other type reports rversion.
  for (int type : {1, 2, 4, 0x41}) {
    SCOPED_TRACE(type);
    // Gives each type its own row: "v1", "v2", "v4" and "v65".
    const std::wstring uid = L"v" + std::to_wstring(type);
    // Copying wide characters one by one into a narrow string works here because the uid is plain
    // ASCII.
    const std::string key(uid.begin(), uid.end());
    ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(uid.c_str(), type)));
    // The versions are set directly and made different, so a save that puts curversion into the
    // wrong column cannot go unnoticed.
    ASSERT_TRUE(peekExecute(mainDbPath(), "update tasks set bversion = 5, rversion = 3 where uid = ?",
                            {key}));
    _tag_ZELK_TASK_BASE_INFO read{};
    ASSERT_TRUE(NS_ZELK_DB::getTask(uid.c_str(), read));
    put(read.name, L"renamed");
    // curversion now holds 5 for type 1 and 3 for the others. The save has to return it to the
    // column it came from and leave the other one alone, or reading and saving a task would change
    // its version.
    ASSERT_TRUE(NS_ZELK_DB::addTask(read));
    EXPECT_EQ(cell("select name || '|' || bversion || '|' || rversion from tasks where uid = '" +
                   key + "'"),
              "renamed|5|3");
  }
}

TEST_F(TasksTest, BareRowOfAnEncryptWriteKeepsTheDestinationValid) {
  // The encryption write creates the row before the task is added. addTask then finds an existing
  // row and keeps its validity, so the bare row must already be created as valid; otherwise a new
  // task would start with an invalid destination.
  ASSERT_TRUE(NS_ZELK_DB::updateEncrypt(L"e2", "key-info"));
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"e2")));
  bool valid = false;
  ASSERT_TRUE(NS_ZELK_DB::getTaskDestCloudValid(L"e2", valid));
  EXPECT_TRUE(valid);
  EXPECT_EQ(cell("select isvalid from tasks where uid = 'e2'"), "1");
}

TEST_F(TasksTest, ValidityWriteForAnUnknownTaskCreatesABareRow) {
  ASSERT_TRUE(NS_ZELK_DB::updateTaskDestCloudValid(L"bare", false));
  // In SQL, joining text with NULL gives NULL, so the result "||0|0" also proves that the name and
  // host are empty text and not NULL.
  EXPECT_EQ(cell("select name || '|' || hostname || '|' || bversion || '|' || isvalid "
                 "from tasks where uid = 'bare'"),
            "||0|0");
  int valid = 1;
  ASSERT_TRUE(NS_ZELK_DB::getIsValid("bare", valid));
  EXPECT_EQ(valid, 0);
  // The flag is reduced to 0 or 1 on its way through: 5 is read back as 1.
  ASSERT_TRUE(NS_ZELK_DB::updateIsValid("bare", 5));
  ASSERT_TRUE(NS_ZELK_DB::getIsValid("bare", valid));
  EXPECT_EQ(valid, 1);
}

TEST_F(TasksTest, EncryptWriteCreatesARowAndMarksTheTask) {
  bool encrypted = true;
  // The read fails as long as the task has no row. The first updateEncrypt creates one, so the
  // same read succeeds from then on.
  EXPECT_FALSE(NS_ZELK_DB::getIsEncryptTask("e1", encrypted));
  ASSERT_TRUE(NS_ZELK_DB::updateEncrypt(L"e1", "key-info"));
  ASSERT_TRUE(NS_ZELK_DB::getIsEncryptTask("e1", encrypted));
  EXPECT_TRUE(encrypted);
  // A task counts as encrypted while its key text is not empty. Clearing the text turns the mark
  // off but keeps the row, so the next read still succeeds.
  ASSERT_TRUE(NS_ZELK_DB::updateEncrypt(L"e1", ""));
  ASSERT_TRUE(NS_ZELK_DB::getIsEncryptTask("e1", encrypted));
  EXPECT_FALSE(encrypted);
}

TEST_F(TasksTest, SingleColumnWritesShowInTheRecord) {
  // The task starts as type 4, so the type 1 read back must come from the update.
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"t1", 4)));
  ASSERT_TRUE(NS_ZELK_DB::updateTaskType(L"t1", ZELK_TASK_TYPE_BACKUP));
  ASSERT_TRUE(NS_ZELK_DB::updateTaskName(L"t1", L"n2"));
  ASSERT_TRUE(NS_ZELK_DB::updateTaskDisplayName(L"t1", L"d2"));
  ASSERT_TRUE(NS_ZELK_DB::updateTaskLocation(L"t1", L"loc"));
  ASSERT_TRUE(NS_ZELK_DB::updateTaskRetryStatus(L"t1", 1));
  ASSERT_TRUE(NS_ZELK_DB::updateTaskVersionNumber(L"t1", 8));
  ASSERT_TRUE(NS_ZELK_DB::updateTaskLastExecTime(L"t1", 21));
  ASSERT_TRUE(NS_ZELK_DB::updateTaskLastResTime(L"t1", 22));
  ASSERT_TRUE(NS_ZELK_DB::updateTaskLastResExecTime(L"t1", 23));
  ASSERT_TRUE(NS_ZELK_DB::updateTaskDataSize(L"t1", 24));
  // A negative count is stored as it is, neither refused nor set to 0.
  ASSERT_TRUE(NS_ZELK_DB::updateTaskFileNum(L"t1", -1));
  // Writes the cloud uid and the cloud type in one call; both are checked below.
  ASSERT_TRUE(NS_ZELK_DB::updateTaskCloudUidAndType(L"t1", L"c9", XR_CLOUD_TYPE_DROPBOX));
  // This flag is the one the record returns as enable.
  ASSERT_TRUE(NS_ZELK_DB::updateIsSetSch("t1", true));

  _tag_ZELK_TASK_BASE_INFO read{};
  ASSERT_TRUE(NS_ZELK_DB::getTask(L"t1", read));
  EXPECT_EQ(read.type, 1);
  EXPECT_STREQ(read.name, L"n2");
  EXPECT_STREQ(read.displayname, L"d2");
  EXPECT_STREQ(read.location, L"loc");
  EXPECT_TRUE(read.isneedretry);
  EXPECT_EQ(read.bversion, 8);
  EXPECT_EQ(read.lastexectime, 21);
  EXPECT_EQ(read.lastrestime, 22);
  EXPECT_EQ(read.lastresexectime, 23);
  EXPECT_EQ(read.datasize, 24);
  EXPECT_EQ(read.file, -1);
  EXPECT_STREQ(read.clouduid, L"c9");
  EXPECT_EQ(read.cloudtype, XR_CLOUD_TYPE_DROPBOX);
  EXPECT_TRUE(read.enable);

  ZELK_TASK_TYPE type = ZELK_TASK_TYPE_NONE;
  ASSERT_TRUE(NS_ZELK_DB::getTaskType(L"t1", type));
  EXPECT_EQ(type, ZELK_TASK_TYPE_BACKUP);
  std::string host;
  std::string pc;
  // The PC name is the task's hostname; there is no separate value for it in the record saved
  // here.
  ASSERT_TRUE(NS_ZELK_DB::getPcName("t1", host));
  ASSERT_TRUE(NS_ZELK_DB::getPcId("t1", pc));
  EXPECT_EQ(host, "host");
  EXPECT_EQ(pc, "pc-1");
}

TEST_F(TasksTest, ReadsOfAMissingTaskFailAndLeaveOutputs) {
  // One variable serves three reads because none of them may touch it. A caller can therefore
  // preset a default and ignore a missing task.
  std::int64_t time = 99;
  EXPECT_FALSE(NS_ZELK_DB::getLastExecTime(L"none", time));
  EXPECT_FALSE(NS_ZELK_DB::getCreateTime(L"none", time));
  EXPECT_FALSE(NS_ZELK_DB::getTaskDataSize(L"none", time));
  EXPECT_EQ(time, 99);
  std::string text = "keep";
  EXPECT_FALSE(NS_ZELK_DB::getBakTaskName(L"none", text));
  EXPECT_FALSE(NS_ZELK_DB::getSchedule(L"none", text));
  EXPECT_EQ(text, "keep");
  _tag_ZELK_TASK_BASE_INFO info{};
  // getTask must not clear the record before it knows that the row exists, so the type set here
  // has to survive the failed read.
  info.type = 3;
  EXPECT_FALSE(NS_ZELK_DB::getTask(L"none", info));
  EXPECT_EQ(info.type, 3);
  EXPECT_FALSE(NS_ZELK_DB::taskIsExists("none"));
}

TEST_F(TasksTest, LongUidIsCutToItsKey) {
  // Uids count up to 64 characters: the task saved with 70 is found under its first 64.
  const std::wstring longUid(70, L'u');
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(longUid.c_str())));
  EXPECT_TRUE(NS_ZELK_DB::taskIsExists(std::string(64, 'u')));
  // This uid has 67 characters and reaches the export uncut, so reads shorten it as well. Two uids
  // that share their first 64 characters are thus the same task.
  const std::wstring other = std::wstring(64, L'u') + L"zzz";
  std::string name;
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskName(other.c_str(), name));
}

// ---- lists ----------------------------------------------------------------------------

TEST_F(TasksTest, TasksAreGroupedByTypeInAscendingOrder) {
  // Saved in the order 4, 1, 4, so the ascending order below comes from the map's keys and not
  // from the order of the rows.
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"a", 4)));
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"b", 1)));
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"c", 4)));

  std::map<ZELK_TASK_TYPE, std::vector<_tag_ZELK_TASK_BASE_INFO>> grouped;
  ASSERT_TRUE(NS_ZELK_DB::getTasks(grouped));
  ASSERT_EQ(grouped.size(), 2u);
  auto it = grouped.begin();
  EXPECT_EQ(it->first, ZELK_TASK_TYPE_BACKUP);
  ASSERT_EQ(it->second.size(), 1u);
  EXPECT_STREQ(it->second[0].uid, L"b");
  ++it;
  EXPECT_EQ(it->first, ZELK_TASK_TYPE_SYNC);
  ASSERT_EQ(it->second.size(), 2u);

  // An entry the caller already has stays as it was.
  std::map<ZELK_TASK_TYPE, std::vector<_tag_ZELK_TASK_BASE_INFO>> existing;
  // The bare index expression creates an empty entry. The presence of the key is what counts:
  // getTasks leaves this list empty although two sync tasks exist, and still fills in the missing
  // backup entry. A map used twice is therefore not refreshed.
  existing[ZELK_TASK_TYPE_SYNC];
  ASSERT_TRUE(NS_ZELK_DB::getTasks(existing));
  EXPECT_TRUE(existing[ZELK_TASK_TYPE_SYNC].empty());
  EXPECT_EQ(existing[ZELK_TASK_TYPE_BACKUP].size(), 1u);

  // The list starts with one blank record and the two sync tasks are added behind it, giving 3.
  // The caller has to clear a list before using it again.
  std::vector<_tag_ZELK_TASK_BASE_INFO> syncs(1);
  ASSERT_TRUE(NS_ZELK_DB::getTasksByType(ZELK_TASK_TYPE_SYNC, syncs));
  EXPECT_EQ(syncs.size(), 3u);  // appended to what was there
}

TEST_F(TasksTest, AllTasksListCarriesThePolicy) {
  _tag_POLICY_PARAM policy{};
  for (std::size_t i = 0; i < sizeof(policy.bytes); ++i) policy.bytes[i] = static_cast<std::uint8_t>(i + 1);
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"p", 1)));
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"q", 1)));
  // Task "q" gets no policy, so its cell stays NULL. The list must still include it, with a policy
  // of zeros, although getStrategy fails for such a task.
  ASSERT_TRUE(NS_ZELK_DB::setStrategy(L"p", policy));

  std::vector<_tag_ZELK_TASK_BASE_INFO> tasks;
  ASSERT_TRUE(NS_ZELK_DB::getTasks(tasks));
  ASSERT_EQ(tasks.size(), 2u);
  for (const auto& task : tasks) {
    const bool isP = std::wstring(task.uid) == L"p";
    _tag_POLICY_PARAM zero{};
    EXPECT_EQ(std::memcmp(&task.policy, isP ? &policy : &zero, sizeof(policy)), 0)
        << (isP ? "p" : "q");
  }
}

// ---- delete ---------------------------------------------------------------------------

TEST_F(TasksTest, DelTaskRemovesRowAndTaskDatabase) {
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"gone")));
  // The task's database file does not come from addTask, so one is made here for the delete to
  // remove.
  ASSERT_TRUE(NS_ZELK_DB::closeTaskDB(L"gone"));  // creates the task's file
  ASSERT_TRUE(std::filesystem::exists(backupTaskPath("gone")));

  EXPECT_TRUE(NS_ZELK_DB::delTask(L"gone"));
  EXPECT_FALSE(std::filesystem::exists(backupTaskPath("gone")));
  EXPECT_FALSE(NS_ZELK_DB::taskIsExists("gone"));
  // The row decides the result: deleting the same task again returns false.
  EXPECT_FALSE(NS_ZELK_DB::delTask(L"gone"));  // no row any more
}

TEST_F(TasksTest, DelTasksEmptiesTheTable) {
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"a")));
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"b")));
  // Just "a" gets a file. Deleting the tasks has to remove that file and also cope with "b", which
  // has none.
  ASSERT_TRUE(NS_ZELK_DB::closeTaskDB(L"a"));
  EXPECT_TRUE(NS_ZELK_DB::delTasks());
  EXPECT_EQ(cell("select count(*) from tasks"), "0");
  EXPECT_FALSE(std::filesystem::exists(backupTaskPath("a")));
  EXPECT_TRUE(NS_ZELK_DB::addTask(makeTask(L"c")));
  EXPECT_TRUE(NS_ZELK_DB::delTaskBaseInfo(L"c"));
  // Unlike delTask, this call reports whether the statement ran, not whether a row was removed.
  EXPECT_TRUE(NS_ZELK_DB::delTaskBaseInfo(L"c"));  // no row matched: still ran
}

TEST_F(TasksTest, TasksWhoseUidNamesNoFileCanBeDeleted) {
  // addTask takes these uids, though no task file can ever be made for them.
  static const wchar_t* const kUids[] = {L"v1..2", L"team/nightly", L"\t"};
  for (const wchar_t* uid : kUids) {
    ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(uid)));
    EXPECT_TRUE(NS_ZELK_DB::delTask(uid));
  }
  EXPECT_EQ(cell("select count(*) from tasks"), "0");

  // The same uids are now mixed with a task that does have a file. One uid without a possible file
  // must not stop the bulk delete before it has removed the rows and the file of "plain".
  for (const wchar_t* uid : kUids) ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(uid)));
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"plain")));
  ASSERT_TRUE(NS_ZELK_DB::closeTaskDB(L"plain"));
  EXPECT_TRUE(NS_ZELK_DB::delTasks());
  EXPECT_EQ(cell("select count(*) from tasks"), "0");
  EXPECT_FALSE(std::filesystem::exists(backupTaskPath("plain")));
}

// ---- blobs and the schedule -------------------------------------------------------------

TEST_F(TasksTest, StrategyAndCommandRoundTripByteForByte) {
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"t1")));
  _tag_POLICY_PARAM policy{};
  for (std::size_t i = 0; i < sizeof(policy); ++i) policy.bytes[i] = static_cast<std::uint8_t>(255 - i);
  // A blob handled as text would end at this byte, and the comparison of the whole record would
  // fail.
  policy.bytes[3] = 0;  // embedded zero byte
  ASSERT_TRUE(NS_ZELK_DB::setStrategy(L"t1", policy));
  _tag_POLICY_PARAM readPolicy{};
  ASSERT_TRUE(NS_ZELK_DB::getStrategy(L"t1", readPolicy));
  EXPECT_EQ(std::memcmp(&policy, &readPolicy, sizeof(policy)), 0);

  auto command = std::make_unique<_tag_ZELK_CMD_INFO>();
  auto* bytes = reinterpret_cast<unsigned char*>(command.get());
  // The product is cut to one byte, so the pattern wraps: index 37 gives 259, stored as 3. The
  // whole memory of the record is filled, padding included, which means that it must be stored as
  // a raw image and not field by field.
  for (std::size_t i = 0; i < sizeof(*command); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  ASSERT_TRUE(NS_ZELK_DB::setCmdInfo(L"t1", *command));
  auto readCommand = std::make_unique<_tag_ZELK_CMD_INFO>();
  // Clearing the target first makes sure that matching bytes can only come from the read.
  std::memset(readCommand.get(), 0, sizeof(*readCommand));
  ASSERT_TRUE(NS_ZELK_DB::getCmdInfo(L"t1", *readCommand));
  EXPECT_EQ(std::memcmp(command.get(), readCommand.get(), sizeof(*command)), 0);
  // The command's size is kept in a column of its own beside the blob.
  EXPECT_EQ(cell("select cmdsize from tasks where uid = 't1'"), "15350");
}

TEST_F(TasksTest, BlobReadsWithoutAStoredBlobFail) {
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"t1")));
  _tag_POLICY_PARAM policy{};
  // A marker byte: the failed read must leave the caller's policy as it was. A task without a
  // policy and a missing task both return false, so the result does not tell them apart.
  policy.bytes[0] = 9;
  EXPECT_FALSE(NS_ZELK_DB::getStrategy(L"t1", policy));  // NULL cell
  EXPECT_EQ(policy.bytes[0], 9);
  EXPECT_FALSE(NS_ZELK_DB::getStrategy(L"none", policy));
  _tag_ZELK_CMD_INFO command{};
  EXPECT_FALSE(NS_ZELK_DB::getCmdInfo(L"t1", command));
}

TEST_F(TasksTest, CommandWritesNeedATaskRow) {
  _tag_ZELK_CMD_INFO command{};
  // Unlike the encryption and validity writes, these two do not create a bare row; they fail for
  // an unknown task.
  EXPECT_FALSE(NS_ZELK_DB::setCmdInfo(L"none", command));
  EXPECT_FALSE(NS_ZELK_DB::updateScheduleTaskLastExecTime(L"none", 5));
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"t1")));
  ASSERT_TRUE(NS_ZELK_DB::updateScheduleTaskLastExecTime(L"t1", 5));
  std::int64_t time = 0;
  ASSERT_TRUE(NS_ZELK_DB::getLastExecTime(L"t1", time));
  EXPECT_EQ(time, 5);
}

TEST_F(TasksTest, ScheduleTextIsStoredUnchanged) {
  // The texts hold quotes, statement separators, wildcards and a placeholder, which would break or
  // change a statement built by joining strings. The empty one must be stored as a real value.
  static const char* const kSchedules[] = {
      "x'); DROP TABLE tasks;--",
      "{\"at\":\"10:00\",\"days\":[1,2]}",
      "it's \"quoted\" ; -- % _ \\ ?",
      "",
  };
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"t1")));
  for (const char* schedule : kSchedules) {
    ASSERT_TRUE(NS_ZELK_DB::setSchedule(L"t1", schedule)) << schedule;
    // Starts with other text so that reading back the empty schedule is seen to overwrite it.
    std::string read = "old";
    ASSERT_TRUE(NS_ZELK_DB::getSchedule(L"t1", read)) << schedule;
    EXPECT_EQ(read, schedule);
  }
  // Text that looks like a DROP statement was stored above, so the table and its single row are
  // checked once more.
  EXPECT_TRUE(NS_ZELK_DB::taskIsExists("t1"));
  EXPECT_EQ(cell("select count(*) from tasks"), "1");
}

TEST_F(TasksTest, ScheduleTaskNeedsAScheduleLongerThanTwoCharacters) {
  bool has = true;
  // An empty table is no failure: the call succeeds and answers false.
  ASSERT_TRUE(NS_ZELK_DB::getIsHasScheduleTask(has));
  EXPECT_FALSE(has);
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"t1")));
  // Two characters do not count as a schedule, while the three of "abc" do. The length alone
  // decides, since neither text is a real schedule.
  ASSERT_TRUE(NS_ZELK_DB::setSchedule(L"t1", "ab"));
  ASSERT_TRUE(NS_ZELK_DB::getIsHasScheduleTask(has));
  EXPECT_FALSE(has);
  ASSERT_TRUE(NS_ZELK_DB::setSchedule(L"t1", "abc"));
  ASSERT_TRUE(NS_ZELK_DB::getIsHasScheduleTask(has));
  EXPECT_TRUE(has);
}

TEST_F(TasksTest, UserInfoWritesValidityAndDisplayName) {
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"t1")));
  auto info = std::make_unique<_tag_ZELK_BACKUP_TASK_INFO>();
  // An invalid destination in the run's record shows up as validstate 2 in the task; a valid one
  // reads as 0.
  info->destination.isvalid = false;
  put(info->displayname, L"from run");
  ASSERT_TRUE(NS_ZELK_DB::updateTaskAllInfoInUserInfoTable(L"t1", info.get()));
  _tag_ZELK_TASK_BASE_INFO read{};
  ASSERT_TRUE(NS_ZELK_DB::getTask(L"t1", read));
  EXPECT_STREQ(read.displayname, L"from run");
  EXPECT_EQ(read.validstate, 2);
  // A null record is refused with false before anything is read from it.
  EXPECT_FALSE(NS_ZELK_DB::updateTaskAllInfoInUserInfoTable(L"t1", nullptr));
}

// ---- a library that cannot start ------------------------------------------------------------

class TasksWithoutLibraryTest : public ::testing::Test {
 protected:
  // As a member it exists before the test body starts and until after it ends, so the exports
  // called in the test meet a library that cannot start. The fixture does not derive from
  // LibraryTest, which the other tests use for a working one.
  UnstartableLibrary unstartable_;
};

TEST_F(TasksWithoutLibraryTest, TaskExportsReportFailure) {
  NS_ZELK_DB* db = NS_ZELK_DB::getInstance();
  int rversion = 1;
  bool isNeedDb = true;
  // The two restore calls return an error number, so failure is any value other than 0; the calls
  // further down return false instead.
  EXPECT_NE(db->updateRestoreParam(L"t1", 2, false), 0u);
  EXPECT_NE(db->getRestoreParam(L"t1", rversion, isNeedDb), 0u);
  // The failed read leaves the caller's value alone, as it does for a missing row. Here the return
  // value does tell the two cases apart.
  EXPECT_EQ(rversion, 1);
  EXPECT_FALSE(NS_ZELK_DB::addTask(makeTask(L"t1")));
  bool has = true;
  EXPECT_FALSE(NS_ZELK_DB::getIsHasScheduleTask(has));
}

}  // namespace
}  // namespace zelkdb::testing
