// The file and chunk exports of a backup version, against real task
// database files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/platform/Files.h"
#include "support/LibraryFixture.h"

namespace zelkdb::testing {
namespace {

// Calls the exported functions on a task database on disk and checks them from two sides: through
// the matching getters, and through a separate SQLite connection that shows the raw row. Tests
// usually write rows with put, change them through an export, and compare the ids that a list call
// returns, in order. The two views differ on purpose, because states and apostrophes are
// translated on the way in and out. The tests share one uid and version, and the raw SQL depends
// on both.
constexpr const wchar_t* kUid = L"filestask";
// The version is part of the table name, so the raw SQL in this file spells out file_3 and
// folder_3. Changing the number means changing those texts as well.
constexpr int kVersion = 3;

using Files = std::vector<_tag_ZELK_FILE_INFO>;

// Records are large (their texts are fixed arrays); keep them off the stack.
std::unique_ptr<_tag_ZELK_FILE_INFO> makeFile(int id, int pid, ZELK_ITEM_TYPE type,
                                              ZELK_TASK_STATE state, const wchar_t* name = L"f",
                                              std::int64_t size = 10) {
  // The parentheses value-initialise the record instead of leaving a plain struct's fields
  // indeterminate.
  auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
  info->id = id;
  info->pid = pid;
  info->type = type;
  info->status = state;
  info->size = size;
  // wcsncpy fills the rest of the 766 characters with zeros but adds no terminator to a text that
  // long, so names must stay shorter. The name set in sName2 is the one stored in column sName,
  // and it reads back in both sName and sName2.
  std::wcsncpy(info->sName2, name, 766);
  std::wcsncpy(info->tName, name, 766);
  return info;
}

// The temporary record lives until the end of the full expression, so the reference passed to the
// export stays valid for the call. Writing an id that exists rewrites its row, which also empties
// its upload size.
bool put(int id, int pid, ZELK_ITEM_TYPE type, ZELK_TASK_STATE state, const wchar_t* name = L"f",
         std::int64_t size = 10) {
  return NS_ZELK_DB::setBakFileInfo(kUid, kVersion, *makeFile(id, pid, type, state, name, size));
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// selection.
std::vector<int> idsOf(const Files& files) {
  std::vector<int> ids;
  for (const auto& f : files) ids.push_back(f.id);
  return ids;
}

// Adds raw SQL access to the library fixture, for the stored numbers and texts that the getters
// would translate back.
class FilesTest : public LibraryTest {
 protected:
  // Runs `sql` on the task file with a connection of its own; a column of
  // the first row as text ("<none>" without a row).
  std::string rawCell(const std::string& sql, int column = 0) {
    sqlite3* db = nullptr;
    // Stays in place when opening, preparing or stepping fails, so a broken query cannot pass for
    // a missing row or an empty text.
    std::string out = "<error>";
    // Without SQLITE_OPEN_CREATE a missing task file is an error here, not a new empty database.
    if (sqlite3_open_v2(backupTaskPath("filestask").c_str(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
          const unsigned char* text = sqlite3_column_text(stmt, column);
          // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied
          // now. SQL NULL becomes an empty string, which makes the two look alike to the caller.
          out = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        } else if (rc == SQLITE_DONE) {
          out = "<none>";
        }
      }
      // Must come before the close, since sqlite3_close refuses a connection that still has
      // statements. Finalizing a null statement does nothing.
      sqlite3_finalize(stmt);
    }
    // SQLite usually hands out a handle even when opening fails, so it is closed on that path too.
    sqlite3_close(db);
    return out;
  }
  bool rawExec(const std::string& sql) {
    sqlite3* db = nullptr;
    // sqlite3_exec runs all the statements in the text, whereas rawCell prepares just the first
    // one. This open call also creates the file if it is missing.
    bool ok = sqlite3_open(backupTaskPath("filestask").c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
  }
};

TEST_F(FilesTest, StatesAreStoredAsTheTableNumbersAndReadBack) {
  struct Case {
    int state;
    int stored;
    int readBack;
  };
  // Each row is the state passed in, the number in the status column and the state read back.
  // State 4, for example, is stored as 7 and returns as 4. States 1 and 2 and the unknown 42 are
  // stored as 0, so they come back as 0 and the original value is lost.
  static const Case kCases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 3}, {4, 7, 4}, {5, 5, 5},
                                {6, 9, 6}, {7, 2, 7}, {8, 4, 8}, {9, 3, 9}, {42, 0, 0}};
  int id = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE("state " + std::to_string(c.state));
    ASSERT_TRUE(put(id, 0, ZELK_ITEM_TYPE_FILE, static_cast<ZELK_TASK_STATE>(c.state)));
    EXPECT_EQ(rawCell("select status from file_3 where id=" + std::to_string(id)),
              std::to_string(c.stored));
    auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
    ASSERT_TRUE(NS_ZELK_DB::getBakFileInfo(kUid, kVersion, id, *info));
    EXPECT_EQ(info->status, c.readBack);
    // The state setter translates the same way.
    ASSERT_TRUE(NS_ZELK_DB::setBakFileState(kUid, kVersion, id,
                                            static_cast<ZELK_TASK_STATE>(c.state), 0xFFFFFFFFu));
    EXPECT_EQ(rawCell("select status from file_3 where id=" + std::to_string(id)),
              std::to_string(c.stored));
    ++id;
  }
}

TEST_F(FilesTest, StateSetterKeepsTheCodeOnlyForMinusOne) {
  ASSERT_TRUE(put(1, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_WAITING));
  // The row's status and code go from 4,5 to 2,5 to 3,5 and end at 3,0. FAILED is stored as 4,
  // SUCCESS as 2 and FINAL as 3, and the 5 survives both calls that pass -1.
  ASSERT_TRUE(NS_ZELK_DB::setBakFileState(kUid, kVersion, 1, ZELK_TASK_STATE_FAILED, 5));
  EXPECT_EQ(rawCell("select status || ',' || code from file_3 where id=1"), "4,5");
  ASSERT_TRUE(NS_ZELK_DB::setBakFileState(kUid, kVersion, 1, ZELK_TASK_STATE_SUCCESS, 0xFFFFFFFFu));
  EXPECT_EQ(rawCell("select status || ',' || code from file_3 where id=1"), "2,5");
  const int id = 1;
  const int keep = -1;
  ASSERT_TRUE(NS_ZELK_DB::updateBakFileStateByid(kUid, kVersion, id, ZELK_TASK_STATE_FINAL, keep));
  EXPECT_EQ(rawCell("select status || ',' || code from file_3 where id=1"), "3,5");
  const int zero = 0;
  // Zero is an ordinary code and overwrites the 5; it does not mean "no change".
  ASSERT_TRUE(NS_ZELK_DB::updateBakFileStateByid(kUid, kVersion, id, ZELK_TASK_STATE_FINAL, zero));
  EXPECT_EQ(rawCell("select status || ',' || code from file_3 where id=1"), "3,0");
}

TEST_F(FilesTest, ApostrophesAreStoredAsQuestionMarksAndFoundByTheirRawText) {
  auto info = makeFile(7, 1, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_WAITING, L"it's mine");
  // makeFile put the same name in both fields. Different texts show that each column is converted
  // by itself.
  std::wcsncpy(info->tName, L"o'brien.txt", 766);
  std::wcsncpy(info->tNode, L"node'1", 766);
  ASSERT_TRUE(NS_ZELK_DB::setBakFileInfo(kUid, kVersion, *info));
  EXPECT_EQ(rawCell("select sName from file_3 where id=7"), "it?s mine");
  EXPECT_EQ(rawCell("select tName from file_3 where id=7"), "o?brien.txt");
  EXPECT_EQ(rawCell("select tNode from file_3 where id=7"), "node?1");

  auto back = std::make_unique<_tag_ZELK_FILE_INFO>();
  ASSERT_TRUE(NS_ZELK_DB::getBakFileInfo(kUid, kVersion, 7, *back));
  EXPECT_STREQ(back->sName, L"it's mine");
  EXPECT_STREQ(back->sName2, L"it's mine");
  EXPECT_STREQ(back->tName, L"o'brien.txt");
  EXPECT_STREQ(back->tNode, L"node'1");

  Files found;
  // The caller searches with the apostrophe although the column holds "node?1", so the lookup has
  // to convert its argument just as the writer does.
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesByTnode(kUid, kVersion, "node'1", found));
  EXPECT_EQ(idsOf(found), std::vector<int>{7});

  std::int64_t id = 0;
  ASSERT_TRUE(NS_ZELK_DB::getBakFileUploadIDByName(kUid, kVersion, "o'brien.txt", id));
  EXPECT_EQ(id, 7);
  // The upload size goes in as text and is read back below as a number.
  ASSERT_TRUE(NS_ZELK_DB::updateBakFileUploadSizeByName(kUid, kVersion, "o'brien.txt", L"77"));
  std::int64_t uploaded = 0;
  ASSERT_TRUE(NS_ZELK_DB::getBakFileUploadSizeByName(kUid, kVersion, "o'brien.txt", uploaded));
  EXPECT_EQ(uploaded, 77);

  // The cloud identifier is stored like every other write of tNode.
  ASSERT_TRUE(NS_ZELK_DB::setBakFileUidInCloud(kUid, kVersion, 7, L"cloud'x"));
  EXPECT_EQ(rawCell("select tNode from file_3 where id=7"), "cloud?x");
  // The list calls append, so without this the id from the first search would still be here.
  found.clear();
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesByTnode(kUid, kVersion, "cloud'x", found));
  EXPECT_EQ(idsOf(found), std::vector<int>{7});

  // A stored question mark reads back as an apostrophe.
  ASSERT_TRUE(put(8, 1, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_WAITING, L"why?"));
  ASSERT_TRUE(NS_ZELK_DB::getBakFileInfo(kUid, kVersion, 8, *back));
  EXPECT_STREQ(back->sName, L"why'");
}

TEST_F(FilesTest, UploadSizeReplacesSizeOnReading) {
  ASSERT_TRUE(put(1, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_WAITING, L"a", 1000));
  auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
  ASSERT_TRUE(NS_ZELK_DB::getBakFileInfo(kUid, kVersion, 1, *info));
  EXPECT_EQ(info->size, 1000);
  // From here the getter reports 4096 as the size, while the size column keeps 1000. The upload
  // size is a column of its own that takes precedence on reading once it is filled.
  ASSERT_TRUE(NS_ZELK_DB::updateBakFileUploadSize(kUid, kVersion, 1, L"4096"));
  ASSERT_TRUE(NS_ZELK_DB::getBakFileInfo(kUid, kVersion, 1, *info));
  EXPECT_EQ(info->size, 4096);
  EXPECT_EQ(rawCell("select size from file_3 where id=1"), "1000");
  // Rewriting the item empties the upload size again.
  ASSERT_TRUE(put(1, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_WAITING, L"a", 1000));
  ASSERT_TRUE(NS_ZELK_DB::getBakFileInfo(kUid, kVersion, 1, *info));
  EXPECT_EQ(info->size, 1000);
  // The cloud size shows up through the same size field. 5000000000 does not fit in 32 bits, so a
  // narrowed value would be noticed.
  ASSERT_TRUE(NS_ZELK_DB::setBakFileSizeInCloud(kUid, kVersion, 1, 5000000000LL));
  ASSERT_TRUE(NS_ZELK_DB::getBakFileInfo(kUid, kVersion, 1, *info));
  EXPECT_EQ(info->size, 5000000000LL);
  // An id without a row is a failure here, unlike the list calls, which succeed with nothing to
  // return.
  EXPECT_FALSE(NS_ZELK_DB::getBakFileInfo(kUid, kVersion, 99, *info));
}

TEST_F(FilesTest, PagingTakesCountAndStartIdOverSparseIds) {
  // Ids 1, 3, ..., 49: 25 rows with gaps.
  for (int id = 1; id <= 49; id += 2) {
    ASSERT_TRUE(put(id, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_WAITING));
  }
  struct Case {
    int count;
    int startId;
    std::vector<int> expected;
  };
  // The start is a lowest id, not a row offset: start 20 with count 5 begins at 21, the next id
  // that exists. A start of -1 picks the newest rows but still returns them in ascending order,
  // and a count of -1 means no limit. Asking for 30 rows when there are 25 returns them all, and
  // an empty result is still a success.
  static const Case kCases[] = {
      {5, 20, {21, 23, 25, 27, 29}},
      {3, -1, {45, 47, 49}},  // the newest rows, whatever the gaps
      {-1, 45, {45, 47, 49}},
      {0, 0, {}},
      {2, 50, {}},
      {30, -1, {1,  3,  5,  7,  9,  11, 13, 15, 17, 19, 21, 23, 25,
                27, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47, 49}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + " start " + std::to_string(c.startId));
    Files files;
    ASSERT_TRUE(NS_ZELK_DB::getBakFiles(kUid, kVersion, c.count, c.startId, files));
    EXPECT_EQ(idsOf(files), c.expected);
  }
  // Lists append without clearing.
  Files files;
  ASSERT_TRUE(NS_ZELK_DB::getBakFiles(kUid, kVersion, 1, 0, files));
  // Start 2 falls in a gap and finds 3, which lands behind the 1 from the call before.
  ASSERT_TRUE(NS_ZELK_DB::getBakFiles(kUid, kVersion, 1, 2, files));
  EXPECT_EQ(idsOf(files), (std::vector<int>{1, 3}));
  int total = 0;
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesNum(kUid, kVersion, total));
  EXPECT_EQ(total, 25);
}

TEST_F(FilesTest, NeedTransSortsFilesIntoItsThreeListsAndSkipsChunks) {
  ASSERT_TRUE(put(1, 4, ZELK_ITEM_TYPE_CHUNK, ZELK_TASK_STATE_TRANSFERRING));
  ASSERT_TRUE(put(2, 4, ZELK_ITEM_TYPE_CHUNK, ZELK_TASK_STATE_TRANSFERRING));
  ASSERT_TRUE(put(3, 4, ZELK_ITEM_TYPE_CHUNK, ZELK_TASK_STATE_TRANSFERRING));
  ASSERT_TRUE(put(4, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_TRANSFERRING));
  ASSERT_TRUE(put(5, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_TRANSFERRING));
  ASSERT_TRUE(put(6, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_FAILED));
  ASSERT_TRUE(put(7, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_FAILED));
  // put takes no error code, so a second call sets it. File 7 is then the one that "and code != 5"
  // removes from the retry list.
  ASSERT_TRUE(NS_ZELK_DB::setBakFileState(kUid, kVersion, 7, ZELK_TASK_STATE_FAILED, 5));
  ASSERT_TRUE(put(8, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_WAITING));
  ASSERT_TRUE(put(9, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_NONE));
  ASSERT_TRUE(put(10, 4, ZELK_ITEM_TYPE_CHUNK, ZELK_TASK_STATE_WAITING));
  ASSERT_TRUE(put(11, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_SUCCESS));

  struct Case {
    int count;
    int startId;
    const char* extra;
    std::vector<int> current, retry, waiting;
  };
  // The count applies to each list separately, so a count of 1 gives one current, one retry and
  // one waiting file. Both NONE and WAITING belong to the waiting list, and the successful file 11
  // is in none of them. With start 5, file 4 drops out of the current list.
  static const Case kCases[] = {
      {100, 0, "", {4, 5}, {6, 7}, {8, 9}},
      {100, 0, "and code != 5", {4, 5}, {6}, {8, 9}},
      {100, 5, "", {5}, {6, 7}, {8, 9}},
      // The count counts whole files only: the three chunks ahead of the
      // current files do not take it up.
      {3, 0, "", {4, 5}, {6, 7}, {8, 9}},
      {1, 0, "", {4}, {6}, {8}},
      {1, 0, "and code != 5", {4}, {6}, {8}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("extra '") + c.extra + "' count " + std::to_string(c.count));
    // The export takes the lists in this order, while the table above names current first. All
    // three have the same type, so a swap would compile.
    Files waiting, current, retry;
    ASSERT_TRUE(NS_ZELK_DB::getBakFilesNeedTrans(kUid, kVersion, c.count, c.startId, waiting,
                                                 current, retry, c.extra));
    EXPECT_EQ(idsOf(current), c.current);
    EXPECT_EQ(idsOf(retry), c.retry);
    EXPECT_EQ(idsOf(waiting), c.waiting);
    for (const auto& f : current) EXPECT_EQ(f.status, ZELK_TASK_STATE_TRANSFERRING);
    for (const auto& f : retry) EXPECT_EQ(f.status, ZELK_TASK_STATE_FAILED);
  }
}

TEST_F(FilesTest, ExtraConditionStaysACondition) {
  ASSERT_TRUE(put(1, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_FAILED, L"a", 5));
  ASSERT_TRUE(put(2, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_FAILED, L"b", 7));
  struct Case {
    const char* extra;
    bool accepted;
  };
  // An accepted fragment is empty or continues the condition with "and" or "or". Parentheses must
  // balance, but one inside a quoted text does not count, so 'x(y' passes. A semicolon is refused
  // even inside quotes. Subqueries in parentheses are allowed, while a union, a comment, an open
  // quote, an unknown column or a bind parameter fails the call.
  static const Case kCases[] = {
      {"", true},
      {"and code != 5", true},
      {"  or code = 5", true},
      {"and (code = 0 or size > 1)", true},
      {"and sName = 'x(y'", true},
      {"and sName in (select sName from file_3 where id > 1)", true},
      {"; drop table file_3", false},
      {"and 1=1; delete from file_3", false},
      {"and code = 0 -- comment", false},
      {"and /* hidden */ code = 0", false},
      {"and sName = 'a;b'", false},
      {") union select 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17 from sqlite_master where (1",
       false},
      {"union select * from file_3", false},
      {"and (code = 0", false},
      {"and code = 0)", false},
      {"and sName = 'unterminated", false},
      {"and nosuchcolumn = 1", false},
      {"and code = ?", false},
      {"and code = :x", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("extra: ") + c.extra);
    Files waiting, current, retry;
    // Three exports take such a fragment, and they must agree on each case.
    EXPECT_EQ(NS_ZELK_DB::getBakFilesNeedTrans(kUid, kVersion, 10, 0, waiting, current, retry,
                                               c.extra),
              c.accepted);
    // The -1 is a marker: a refused call must leave the caller's variable as it was.
    int count = -1;
    EXPECT_EQ(NS_ZELK_DB::getBakFilesNumByType(kUid, kVersion, ZELK_ITEM_TYPE_FILE, count,
                                               c.extra),
              c.accepted);
    std::int64_t size = -1;
    EXPECT_EQ(NS_ZELK_DB::getTotalSizeByType(kUid, kVersion, ZELK_ITEM_TYPE_FILE, size, c.extra),
              c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(count, -1);
      EXPECT_EQ(size, -1);
    }
  }
  // Nothing the hostile fragments said was run.
  EXPECT_EQ(rawCell("select count(*) from file_3"), "2");
  int count = 0;
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesNumByType(kUid, kVersion, ZELK_ITEM_TYPE_FILE, count,
                                               "and code != 5"));
  EXPECT_EQ(count, 2);
  std::int64_t size = 0;
  ASSERT_TRUE(NS_ZELK_DB::getTotalSizeByType(kUid, kVersion, ZELK_ITEM_TYPE_FILE, size,
                                             "and sName = 'b'"));
  EXPECT_EQ(size, 7);
}

TEST_F(FilesTest, SuccessSizeInCloudCountsItemsUpTo32MiB) {
  struct Item {
    int id;
    std::int64_t size;
    ZELK_TASK_STATE state;
    const wchar_t* cloudUid;
  };
  // The limit is 32 * 1024 * 1024 = 33554432 bytes, inclusive. Items 1 and 2 sit on either side of
  // it, and items 3 and 4 each miss one other condition.
  static const Item kItems[] = {
      {1, 33554432, ZELK_TASK_STATE_SUCCESS, L"c1"},   // exactly 32 MiB: counted
      {2, 33554433, ZELK_TASK_STATE_SUCCESS, L"c2"},   // one byte more: not counted
      {3, 100, ZELK_TASK_STATE_SUCCESS, L""},          // no cloud identifier
      {4, 1000, ZELK_TASK_STATE_FAILED, L"c4"},        // not successful
  };
  std::int64_t size = -1;
  ASSERT_TRUE(NS_ZELK_DB::getSuccessSizeByInCloud(kUid, kVersion, size));
  EXPECT_EQ(size, 0);  // no rows: 0
  for (const Item& item : kItems) {
    ASSERT_TRUE(put(item.id, 0, ZELK_ITEM_TYPE_FILE, item.state, L"f", item.size));
    ASSERT_TRUE(NS_ZELK_DB::setBakFileUidInCloud(kUid, kVersion, item.id, item.cloudUid));
  }
  ASSERT_TRUE(NS_ZELK_DB::getSuccessSizeByInCloud(kUid, kVersion, size));
  EXPECT_EQ(size, 33554432);
  ASSERT_TRUE(NS_ZELK_DB::getSuccessSize(kUid, kVersion, size));
  // This sum has no size limit but still wants a cloud identifier, so it adds items 1 and 2:
  // 67108865.
  EXPECT_EQ(size, 33554432LL + 33554433LL);
  ASSERT_TRUE(NS_ZELK_DB::getRestoreSuccessSize(kUid, kVersion, size));
  // The restore sum does not ask for a cloud identifier either, so item 3 adds its 100 bytes. The
  // failed item 4 stays out.
  EXPECT_EQ(size, 33554432LL + 33554433LL + 100);
}

TEST_F(FilesTest, CountsAndSumsByStateAndType) {
  // The sizes double from row to row, so each possible sum names exactly the rows that went into
  // it: 70 can only be 10 + 20 + 40.
  ASSERT_TRUE(put(1, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_SUCCESS, L"a", 10));
  ASSERT_TRUE(put(2, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_SUCCESS, L"b", 20));
  ASSERT_TRUE(put(3, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_FINAL, L"c", 40));
  ASSERT_TRUE(put(4, 1, ZELK_ITEM_TYPE_CHUNK, ZELK_TASK_STATE_SUCCESS, L"d", 80));
  int count = 0;
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesNumByState(kUid, kVersion, ZELK_TASK_STATE_SUCCESS, count));
  // Three rows are successful, but the chunk is not counted as a file.
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(NS_ZELK_DB::getBakFileNumByStatus(kUid, kVersion, ZELK_TASK_STATE_FINAL, count));
  EXPECT_EQ(count, 1);
  // Items in the final stored status are not counted by type.
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesNumByType(kUid, kVersion, ZELK_ITEM_TYPE_FILE, count, ""));
  EXPECT_EQ(count, 2);
  std::int64_t size = 0;
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesSizeByState(kUid, kVersion, ZELK_TASK_STATE_SUCCESS, size));
  EXPECT_EQ(size, 30);
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesSize(kUid, kVersion, size));
  // The total over files includes the FINAL row, which the count by type above leaves out.
  EXPECT_EQ(size, 70);
  ASSERT_TRUE(NS_ZELK_DB::getTotalSizeByType(kUid, kVersion, ZELK_ITEM_TYPE_CHUNK, size, ""));
  EXPECT_EQ(size, 80);
  // A sum over no rows leaves the output untouched.
  size = 123;
  // The call succeeds and writes nothing, so callers have to initialise the variable.
  // getSuccessSizeByInCloud behaves differently and writes 0 when there are no rows.
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesSizeByState(kUid, kVersion, ZELK_TASK_STATE_FAILED, size));
  EXPECT_EQ(size, 123);
  Files files;
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesByState(kUid, kVersion, ZELK_TASK_STATE_SUCCESS, 10, 0, files));
  EXPECT_EQ(idsOf(files), (std::vector<int>{1, 2}));  // the chunk is left out
}

TEST_F(FilesTest, RestoreCountIsBoundedByItsInput) {
  for (int id = 1; id <= 12; ++id) ASSERT_TRUE(put(id, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_SUCCESS));
  ASSERT_TRUE(put(13, 1, ZELK_ITEM_TYPE_CHUNK, ZELK_TASK_STATE_SUCCESS));
  // The argument is read as well as written: its value on entry caps the count, so 5 stays 5
  // although 12 files qualify. A value of -1 lifts the cap, and the chunk is left out in both
  // cases.
  int count = 5;
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesNumByNeedRestore(kUid, kVersion, count));
  EXPECT_EQ(count, 5);
  count = -1;
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesNumByNeedRestore(kUid, kVersion, count));
  EXPECT_EQ(count, 12);
  Files files;
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesByNeedRestore(kUid, kVersion, 2, 11, files));
  EXPECT_EQ(idsOf(files), (std::vector<int>{11, 12}));
  files.clear();
  // The numbers are the parent, the count and the start id, in that order.
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesByNeedRestoreAndParent(kUid, kVersion, 0, -1, 12, files));
  EXPECT_EQ(idsOf(files), (std::vector<int>{12}));
}

TEST_F(FilesTest, ChunkListsOfAFile) {
  struct Chunk {
    int id;
    ZELK_TASK_STATE state;
    int code;
  };
  // The states and codes are chosen so that each list call below picks a different subset.
  static const Chunk kChunks[] = {
      {11, ZELK_TASK_STATE_SUCCESS, 0},      // stored 2
      {12, ZELK_TASK_STATE_FAILED, 0},       // stored 4
      {13, ZELK_TASK_STATE_FINISHED, 0},     // stored 9
      {14, ZELK_TASK_STATE_WAITING, 20606},  // already in the cloud
      {15, ZELK_TASK_STATE_TRANSFERRING, 7},
  };
  ASSERT_TRUE(put(10, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_TRANSFERRING));
  for (const Chunk& c : kChunks) {
    ASSERT_TRUE(put(c.id, 10, ZELK_ITEM_TYPE_CHUNK, c.state));
    // Sets the code, which put cannot do, and repeats the state because the setter writes both.
    ASSERT_TRUE(NS_ZELK_DB::setBakFileState(kUid, kVersion, c.id, c.state,
                                            static_cast<unsigned int>(c.code)));
  }
  // A file with the same parent and the same code 7 as chunk 15 shows which calls filter by type.
  ASSERT_TRUE(put(16, 10, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_WAITING));  // not a chunk
  ASSERT_TRUE(NS_ZELK_DB::setBakFileState(kUid, kVersion, 16, ZELK_TASK_STATE_WAITING, 7));

  Files out;
  ASSERT_TRUE(NS_ZELK_DB::getInfosByParentIdAndFinshAndType(kUid, kVersion, 10, out));
  // Finished covers the stored numbers 2, 4 and 9, so a failed chunk is included.
  EXPECT_EQ(idsOf(out), (std::vector<int>{11, 12, 13}));
  out.clear();
  ASSERT_TRUE(NS_ZELK_DB::getInfosByParentIdAndSuccAndType(kUid, kVersion, 10, out));
  // Chunk 14 is still waiting, but its code 20606 is enough to count it as a success.
  EXPECT_EQ(idsOf(out), (std::vector<int>{11, 14}));
  out.clear();
  ASSERT_TRUE(NS_ZELK_DB::getBakChunksByParentIdAndNotState(kUid, kVersion, 10,
                                                            ZELK_TASK_STATE_SUCCESS, -1, 0, out));
  // Chunk 13 is missing as well as chunk 11: its FINISHED state is not listed as differing from
  // SUCCESS.
  EXPECT_EQ(idsOf(out), (std::vector<int>{12, 14, 15}));
  out.clear();
  ASSERT_TRUE(NS_ZELK_DB::getBakChunksByParentId(kUid, kVersion, 10, 2, 12, out));
  EXPECT_EQ(idsOf(out), (std::vector<int>{12, 13}));
  out.clear();
  ASSERT_TRUE(NS_ZELK_DB::getBakChunksByParentIdAndErrorCode(kUid, kVersion, 10, 7, -1, 0, out));
  // File 16 has code 7 too, but this call returns chunks only.
  EXPECT_EQ(idsOf(out), std::vector<int>{15});
  out.clear();
  ASSERT_TRUE(NS_ZELK_DB::getBakChunksByParentIdAndState(kUid, kVersion, 10,
                                                         ZELK_TASK_STATE_FAILED, -1, 0, out));
  EXPECT_EQ(idsOf(out), std::vector<int>{12});
  out.clear();
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesByParentIdAndState(kUid, kVersion, 10,
                                                        ZELK_TASK_STATE_WAITING, -1, 0, out));
  // Despite its name this call does not filter by type: it returns chunk 14 along with file 16.
  EXPECT_EQ(idsOf(out), (std::vector<int>{14, 16}));
}

TEST_F(FilesTest, ChangeFileStatusMovesUnstartedItemsAndReportsFailure) {
  ASSERT_TRUE(put(1, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_WAITING));       // stored 0
  ASSERT_TRUE(put(2, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_TRANSFERRING));  // stored 1
  ASSERT_TRUE(put(3, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_SUCCESS));       // stored 2
  // Returns 0 for success, the reverse of the bool exports. Stored numbers 0 and 1 are moved,
  // while the 2 of a successful item stays.
  EXPECT_EQ(NS_ZELK_DB::changeFileStatus(kUid, kVersion, ZELK_TASK_STATE_SUCCESS), 0);
  // The number is stored as given, not translated.
  EXPECT_EQ(rawCell("select group_concat(status) from (select status from file_3 order by id)"),
            "7,7,2");

  // A task whose database cannot be opened (its path is a folder).
  std::filesystem::create_directories(backupTaskPath("blocked"));
  EXPECT_NE(NS_ZELK_DB::changeFileStatus(L"blocked", kVersion, ZELK_TASK_STATE_SUCCESS), 0);
  auto info = makeFile(1, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_WAITING);
  EXPECT_FALSE(NS_ZELK_DB::setBakFileInfo(L"blocked", kVersion, *info));
  Files a, b, c;
  EXPECT_FALSE(NS_ZELK_DB::getBakFilesNeedTrans(L"blocked", kVersion, 10, 0, a, b, c, ""));
}

// A uid that Windows reserves for a device names an ordinary task file (its
// long-path form): the file is written, read back and listed in the folder.
TEST_F(FilesTest, DeviceNameUidsHaveOrdinaryTaskFiles) {
  // Windows ignores case in device names and reserves them with an extension too, hence the mixed
  // spellings and "nul.tar".
  static const wchar_t* const kUids[] = {L"nul", L"CON", L"Prn", L"aux", L"com1", L"COM9",
                                         L"lpt1", L"LpT9", L"nul.tar", L"aux.2024"};
  for (const wchar_t* uid : kUids) {
    const std::string narrow = std::filesystem::path(uid).string();
    SCOPED_TRACE(narrow);
    auto info = makeFile(5, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_WAITING, L"kept.txt");
    ASSERT_TRUE(NS_ZELK_DB::setBakFileInfo(uid, kVersion, *info));
    auto back = std::make_unique<_tag_ZELK_FILE_INFO>();
    ASSERT_TRUE(NS_ZELK_DB::getBakFileInfo(uid, kVersion, 5, *back));
    EXPECT_STREQ(back->sName, L"kept.txt");
    bool listed = false;
    // Looks for the file by listing the folder, because asking for it by an ordinary path could
    // reach the device on Windows.
    for (const auto& entry : std::filesystem::directory_iterator(dbFolder())) {
      listed = listed || entry.path().filename() == std::filesystem::path(narrow + ".db");
    }
    EXPECT_TRUE(listed);
  }
  // Removed here through the long-path form: an ordinary path to such a file
  // names the device, and the temporary folder's removal takes ordinary paths.
  shutDownLibrary();
  for (const wchar_t* uid : kUids) {
    const std::string path = backupTaskPath(std::filesystem::path(uid).string());
    EXPECT_TRUE(removeEntry(toLongPath(path))) << path;
  }
}

TEST_F(FilesTest, EveryVersionTableGetsItsIndexes) {
  int count = 0;
  // The count is of no interest here; the call is made because it creates the version's table and
  // indexes.
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesNum(kUid, 1, count));
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesNum(kUid, 2, count));
  for (const char* table : {"file_1", "file_2"}) {
    SCOPED_TRACE(table);
    for (const char* columns : {"(pid,sName,status)", "(status)", "(pid,type,status)",
                                "(pid,code)", "(tNode)"}) {
      SCOPED_TRACE(columns);
      // The pattern ends with the column list, so the columns must match in order and be the last
      // text of the statement. The expected "1" also catches an index made twice.
      EXPECT_EQ(rawCell(std::string("select count(*) from sqlite_master where type='index' and "
                                    "tbl_name='") +
                        table + "' and sql like '%" + columns + "'"),
                "1");
    }
  }
  // file_2's status query is answered from its own index.
  EXPECT_NE(rawCell("explain query plan select * from file_2 where status=1 and id>=0 "
                    "order by id limit 10",
                    3)
                .find("INDEX"),
            std::string::npos);
}

TEST_F(FilesTest, Md5LookUpNeedsTheForeignTables) {
  int id = 0;
  std::wstring name, fullPath;
  // The tables this lookup reads do not exist yet, and the export answers false.
  EXPECT_FALSE(NS_ZELK_DB::getBakFileByMd5(kUid, kVersion, "abc", id, name, fullPath));
  // Files 1 and 2 share the md5 "abc". File 2 has the lower parentfile, 1 against 2, and is the
  // one returned although its id is higher. Its parentid 11 leads to the folder path "/y/z".
  ASSERT_TRUE(rawExec(
      "create table filesV3(id integer, name text, parentid integer, parentfile integer);"
      "create table filesdetailV3(id integer, md5 text);"
      "create table foldersV3(id integer, fullpath text);"
      "insert into filesV3 values(1,'late.txt',10,2),(2,'first.txt',11,1),(3,'other',10,0);"
      "insert into filesdetailV3 values(1,'abc'),(2,'abc'),(3,'zzz');"
      "insert into foldersV3 values(10,'/x'),(11,'/y/z');"));
  ASSERT_TRUE(NS_ZELK_DB::getBakFileByMd5(kUid, kVersion, "abc", id, name, fullPath));
  EXPECT_EQ(id, 2);
  EXPECT_EQ(name, L"first.txt");
  EXPECT_EQ(fullPath, L"/y/z");
  EXPECT_FALSE(NS_ZELK_DB::getBakFileByMd5(kUid, kVersion, "nope", id, name, fullPath));
  // The value is bound, never part of the statement.
  EXPECT_FALSE(NS_ZELK_DB::getBakFileByMd5(kUid, kVersion, "' or 1=1 --", id, name, fullPath));
}

TEST_F(FilesTest, DelBakFileInfosDropsTheVersionTables) {
  ASSERT_TRUE(put(1, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_WAITING));
  ASSERT_TRUE(NS_ZELK_DB::delBakFileInfos(kUid, kVersion));
  EXPECT_EQ(rawCell("select count(*) from sqlite_master where name in ('file_3','folder_3')"),
            "0");
  // The next call recreates an empty table.
  int count = -1;
  // Starting from -1 shows that the 0 was written by the call, and its success shows that the
  // table is back.
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesNum(kUid, kVersion, count));
  EXPECT_EQ(count, 0);
}

TEST_F(FilesTest, FixedAnswersOfTheRetiredWriters) {
  // These four answer false whatever they are given, and no row has been written at this point.
  EXPECT_FALSE(NS_ZELK_DB::setBakFileTempFullPath(kUid, kVersion, 1, L"/p"));
  EXPECT_FALSE(NS_ZELK_DB::setBakFileTransTaskUid(kUid, kVersion, 1, L"t"));
  EXPECT_FALSE(NS_ZELK_DB::setBakFileStage(kUid, kVersion, 1, ZELK_FILETRANS_STAGE_NONE));
  EXPECT_FALSE(NS_ZELK_DB::setSyncFileStage(kUid, kVersion, 1, ZELK_FILETRANS_STAGE_NONE));
  // Null texts are empty texts.
  ASSERT_TRUE(put(1, 0, ZELK_ITEM_TYPE_FILE, ZELK_TASK_STATE_WAITING));
  EXPECT_TRUE(NS_ZELK_DB::setBakFileUidInCloud(kUid, kVersion, 1, nullptr));
  EXPECT_TRUE(NS_ZELK_DB::updateBakFileUploadSize(kUid, kVersion, 1, nullptr));
  // In SQL, joining with NULL gives NULL, which rawCell would return as an empty string. The lone
  // "|" therefore proves that both columns hold empty texts and not NULL.
  EXPECT_EQ(rawCell("select tNode || '|' || uploadSize from file_3 where id=1"), "|");
}

}  // namespace
}  // namespace zelkdb::testing
