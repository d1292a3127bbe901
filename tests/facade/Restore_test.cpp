// Restore files (table "file_0") and the version of the last restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"

namespace zelkdb::testing {
namespace {

constexpr const wchar_t* kUid = L"restoretask";
// The restore calls take this version, yet their items are stored in "file_0". The version's own
// tables, "file_2" and "folder_2", come into being beside it, which the drop test below depends
// on.
constexpr int kVersion = 2;

using Files = std::vector<_tag_ZELK_FILE_INFO>;

// Makes an item whose node is derived from its id, so node-7 finds item 7 and no other. The struct
// holds several wide text buffers, so it lives on the heap. The default size of 10 lets the sums
// be worked out from the number of items.
std::unique_ptr<_tag_ZELK_FILE_INFO> makeItem(int id, ZELK_TASK_STATE state,
                                              const wchar_t* name = L"item",
                                              std::int64_t size = 10) {
  auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
  info->id = id;
  info->pid = 1;
  info->type = ZELK_ITEM_TYPE(0);
  info->status = state;
  info->size = size;
  std::wcsncpy(info->sName2, name, 766);
  std::wcsncpy(info->tName, name, 766);
  std::swprintf(info->tNode, 766, L"node-%d", id);
  return info;
}

// Keeps the order of the list, so comparing the ids also checks the order in which the library
// returned the rows.
std::vector<int> idsOf(const Files& files) {
  std::vector<int> ids;
  for (const auto& file : files) ids.push_back(file.id);
  return ids;
}

class RestoreTest : public LibraryTest {
 protected:
  std::string dbPath() const { return backupTaskPath("restoretask"); }

  // Adds n items with consecutive ids in the same state: addItems(10, 2, state) gives ids 10 and
  // 11.
  void addItems(int firstId, int n, ZELK_TASK_STATE state) {
    for (int id = firstId; id < firstId + n; ++id) {
      ASSERT_TRUE(NS_ZELK_DB::setRestoreFileInfo(kUid, kVersion, *makeItem(id, state)));
    }
  }
};

TEST_F(RestoreTest, ItemsRoundTripThroughTheRestoreTable) {
  auto item = makeItem(7, ZELK_TASK_STATE(7), L"Bob's file.txt", 1234);
  ASSERT_TRUE(NS_ZELK_DB::setRestoreFileInfo(kUid, kVersion, *item));
  // The stored form differs from the one passed in: the apostrophe is kept as "?" in the sName
  // column and state 7 is stored as status 2. The read below must give back both the apostrophe
  // and state 7.
  EXPECT_EQ(peekCell(dbPath(), "select sName||'|'||status from file_0 where id=7").value_or(""),
            "Bob?s file.txt|2");

  auto read = std::make_unique<_tag_ZELK_FILE_INFO>();
  ASSERT_TRUE(NS_ZELK_DB::getInstance()->getRestoreFileInfo(kUid, kVersion, 7, *read));
  EXPECT_STREQ(read->sName, L"Bob's file.txt");
  EXPECT_EQ(read->size, 1234);
  EXPECT_EQ(read->status, 7);

  std::string tNode = "node-7";
  auto byNode = std::make_unique<_tag_ZELK_FILE_INFO>();
  ASSERT_TRUE(NS_ZELK_DB::getRestoreFileByTnode(kUid, kVersion, tNode, *byNode));
  EXPECT_EQ(byNode->id, 7);
  std::string unknown = "node-none";
  // An unknown node makes the look-up return false, so a caller need not inspect the record to see
  // that nothing was found.
  EXPECT_FALSE(NS_ZELK_DB::getRestoreFileByTnode(kUid, kVersion, unknown, *byNode));

  // An existing id is left as it is, and that is success.
  ASSERT_TRUE(NS_ZELK_DB::setRestoreFileInfo(kUid, kVersion, *makeItem(7, ZELK_TASK_STATE(3), L"other")));
  EXPECT_EQ(peekCell(dbPath(), "select sName from file_0 where id=7").value_or(""),
            "Bob?s file.txt");

  // The update rewrites it; the state write keeps the code for 0xFFFFFFFF.
  ASSERT_TRUE(NS_ZELK_DB::updateRestoreFileInfo(kUid, kVersion, *makeItem(7, ZELK_TASK_STATE(3), L"other")));
  // State 8 is written with code 33, then state 9 with 0xFFFFFFFF. The second write changes the
  // status to stored 3 but leaves the code, so the row ends as 3 and 33.
  ASSERT_TRUE(NS_ZELK_DB::setRestoreFileState(kUid, kVersion, 7, ZELK_TASK_STATE(8), 33));
  ASSERT_TRUE(NS_ZELK_DB::setRestoreFileState(kUid, kVersion, 7, ZELK_TASK_STATE(9), 0xFFFFFFFFu));
  EXPECT_EQ(peekCell(dbPath(), "select sName||'|'||status||'|'||code from file_0 where id=7")
                .value_or(""),
            "other|3|33");
}

// The batch takes waiting items first and fills what is left of the count with retry items. With a
// count of 10 that is 4 waiting and 6 retry items; with 3 it is waiting items only; with -1 it is
// all 12.
TEST_F(RestoreTest, NeedTransFillsUpWithRetryItemsByWhatThisCallAppended) {
  addItems(1, 4, ZELK_TASK_STATE(1));    // waiting (stored 0)
  addItems(10, 8, ZELK_TASK_STATE(8));   // retry (stored 4)
  addItems(30, 2, ZELK_TASK_STATE(7));   // done: never in the batch
  struct Case {
    const char* name;
    int count;
    std::size_t alreadyHeld;
    std::size_t appended;
  };
  // What the list already holds must not use up the count. If the fill went by the list's total
  // size, 3 held records plus 4 waiting ones would leave room for only 3 retry items, and 7 would
  // be appended in place of 10.
  static const Case kCases[] = {
      {"empty list", 10, 0, 10},
      {"list already holding records", 10, 3, 10},
      {"count below the waiting rows", 3, 0, 3},
      {"no limit for either list", -1, 0, 12},
      {"no limit, list already holding records", -1, 3, 12},
  };
  for (const Case& c : kCases) {
    Files files(c.alreadyHeld);
    ASSERT_TRUE(NS_ZELK_DB::getRestoreFilesNeedTrans(kUid, kVersion, c.count, 0, files)) << c.name;
    ASSERT_EQ(files.size() - c.alreadyHeld, c.appended) << c.name;
    Files appended(files.begin() + static_cast<std::ptrdiff_t>(c.alreadyHeld), files.end());
    const std::vector<int> ids = idsOf(appended);
    // Ids below 10 are the waiting items. They must come first and in ascending order; no order is
    // asked of the retry items behind them.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.begin() + std::min<std::size_t>(4, ids.size())))
        << c.name;
    EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](int id) { return id < 10; }),
              std::min<int>(4, static_cast<int>(c.appended)))
        << c.name;
  }
}

TEST_F(RestoreTest, CountsSumsAndListsByState) {
  addItems(1, 3, ZELK_TASK_STATE(7));
  addItems(10, 2, ZELK_TASK_STATE(9));  // stored 3: not counted by the file count
  int count = 0;
  ASSERT_TRUE(NS_ZELK_DB::getRestoreFilesNum(kUid, kVersion, count));
  EXPECT_EQ(count, 3);
  ASSERT_TRUE(NS_ZELK_DB::getRestoreFilesNumByState(kUid, kVersion, ZELK_TASK_STATE(9), count));
  EXPECT_EQ(count, 2);
  std::int64_t size = 0;
  ASSERT_TRUE(NS_ZELK_DB::getRestoreFilesSizeByState(kUid, kVersion, ZELK_TASK_STATE(7), size));
  EXPECT_EQ(size, 30);
  // The total size includes the items stored as 3, which the file count leaves out: five items of
  // 10 make 50, although the count above is 3.
  ASSERT_TRUE(NS_ZELK_DB::getRestoreFilesSize(kUid, kVersion, size));
  EXPECT_EQ(size, 50);
  Files byState;
  ASSERT_TRUE(NS_ZELK_DB::getRestoreFilesByState(kUid, kVersion, ZELK_TASK_STATE(9), 10, 0, byState));
  EXPECT_EQ(idsOf(byState), (std::vector<int>{10, 11}));
  Files last;
  // An offset of -1 takes the last two rows, and they still come in ascending order.
  ASSERT_TRUE(NS_ZELK_DB::getRestoreFiles(kUid, kVersion, 2, -1, last));
  EXPECT_EQ(idsOf(last), (std::vector<int>{10, 11}));
}

TEST_F(RestoreTest, RestoreVersionIsSavedAndReadBack) {
  int version = 42;
  // Having no recorded restore is success, not a failure, and the output is not written. A caller
  // has to preset the variable to recognise this case.
  EXPECT_EQ(NS_ZELK_DB::getLastRsetoryVersion(kUid, version), 0u);
  EXPECT_EQ(version, 42);  // nothing recorded: untouched

  ASSERT_TRUE(NS_ZELK_DB::saveVersionToRestoreFolder(kUid, 5));
  EXPECT_EQ(NS_ZELK_DB::getLastRsetoryVersion(kUid, version), 0u);
  EXPECT_EQ(version, 5);
  // The record is stored with doubled quotes around the key, which plain JSON does not allow, so
  // the reader has to accept this form.
  EXPECT_EQ(peekCell(dbPath(), "select msg from folder_0 where id=-2").value_or(""),
            "{\"\"version\"\":5}");

  // A second save replaces the record: there is still one row with id -2, and it gives the newer
  // version.
  ASSERT_TRUE(NS_ZELK_DB::saveVersionToRestoreFolder(kUid, 7));
  EXPECT_EQ(NS_ZELK_DB::getLastRsetoryVersion(kUid, version), 0u);
  EXPECT_EQ(version, 7);
  EXPECT_EQ(peekCell(dbPath(), "select count(*) from folder_0 where id=-2").value_or(""), "1");
}

TEST_F(RestoreTest, MalformedRestoreVersionRecordsGiveTheirCodes) {
  // Creates row -2, which the updates in the loop then overwrite; without it they would match no
  // row.
  ASSERT_TRUE(NS_ZELK_DB::saveVersionToRestoreFolder(kUid, 1));
  struct Case {
    std::string msg;
    unsigned int code;
    int version;
  };
  // Two failures are told apart: text that is not a JSON object, and an object without a usable
  // version. A version must be a whole number that fits an int, so 6.0 is read as 6, while 3.5 and
  // 99999999999 are refused. Both failures set the version to -1.
  const Case kCases[] = {
      {"{\"version\":3}", 0, 3},               // single double quotes read as well
      {"{\"\"version\"\":4}", 0, 4},
      {"{\"version\":6.0}", 0, 6},
      {"", 0, 99},                             // nothing recorded: untouched
      {"{\"v\":3}", 269439103u, -1},
      {"{\"version\":null}", 269439103u, -1},
      {"{\"version\":\"abc\"}", 269439103u, -1},
      {"{\"version\":3.5}", 269439103u, -1},
      {"{\"version\":99999999999}", 269439103u, -1},
      {"{\"version\":true}", 269439103u, -1},
      {"[1,2]", 268652671u, -1},               // not an object
      {"3", 268652671u, -1},
      {"\"text\"", 268652671u, -1},
      {"not json", 268652671u, -1},
      {"{\"version\":", 268652671u, -1},
      {std::string(5000, '[') + std::string(5000, ']'), 268652671u, -1},  // too deep
  };
  for (const Case& c : kCases) {
    // The text is bound as a parameter, so its quotes reach the row unchanged.
    ASSERT_TRUE(peekExecute(dbPath(), "update folder_0 set msg=? where id=-2", {c.msg}));
    int version = 99;
    EXPECT_EQ(NS_ZELK_DB::getLastRsetoryVersion(kUid, version), c.code) << c.msg.substr(0, 40);
    EXPECT_EQ(version, c.version) << c.msg.substr(0, 40);
  }
}

TEST_F(RestoreTest, ReadFailureOfTheRecordIsReported) {
  ASSERT_TRUE(NS_ZELK_DB::saveVersionToRestoreFolder(kUid, 1));
  // The table disappears under the open task database: the read fails.
  ASSERT_TRUE(peekExecute(dbPath(), "drop table folder_0"));
  // A failed read has its own code, different from those for a malformed record, and sets the
  // version to -1 where a missing record would leave 99.
  int version = 99;
  EXPECT_EQ(NS_ZELK_DB::getLastRsetoryVersion(kUid, version), 267604095u);
  EXPECT_EQ(version, -1);
}

TEST_F(RestoreTest, DropsTheRestoreTableAndAVersionsTables) {
  addItems(1, 2, ZELK_TASK_STATE(1));
  ASSERT_TRUE(NS_ZELK_DB::delRestoreFiles(kUid, 0));
  int count = -1;
  // The next restore helper creates the table afresh, empty.
  ASSERT_TRUE(NS_ZELK_DB::getRestoreFilesNum(kUid, kVersion, count));
  EXPECT_EQ(count, 0);

  auto names = peekTableNames(dbPath());
  ASSERT_TRUE(std::count(names.begin(), names.end(), "file_2") == 1);
  // Takes away the version's files table and its folders table together, so the table names are
  // read again and both are looked for.
  ASSERT_TRUE(NS_ZELK_DB::delBaskuupFiles(kUid, kVersion));
  names = peekTableNames(dbPath());
  EXPECT_EQ(std::count(names.begin(), names.end(), "file_2"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "folder_2"), 0);
}

// The restore table and the files table of version 0 are one table,
// "file_0": dropped through either, it is created again on the next use of
// the other, empty.
TEST_F(RestoreTest, FileZeroDroppedThroughOneUseIsCreatedAgainForTheOther) {
  struct Case {
    const char* drop;
    bool (*run)();
    bool dropsVersionZero;  // else the restore table is dropped
  };
  // The lambdas capture nothing, as kUid has static storage, and so convert to the plain function
  // pointer in Case. The first three drop the table as version 0 of the backup, the last as the
  // restore table.
  static const Case kCases[] = {
      {"delBakFileInfos", [] { return NS_ZELK_DB::delBakFileInfos(kUid, 0); }, true},
      {"delBakVersion", [] { return NS_ZELK_DB::delBakVersion(kUid, 0); }, true},
      {"delBaskuupFiles", [] { return NS_ZELK_DB::delBaskuupFiles(kUid, 0); }, true},
      {"delRestoreFiles", [] { return NS_ZELK_DB::delRestoreFiles(kUid, 0); }, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.drop);
    // Both uses of the table are open in this process.
    addItems(1, 2, ZELK_TASK_STATE(1));
    int count = -1;
    // This call also opens the table as the files table of version 0, after addItems has used it
    // as the restore table. Both uses must be open before the drop, or the second would simply
    // create the table on its first use.
    ASSERT_TRUE(NS_ZELK_DB::getBakFilesNum(kUid, 0, count));
    ASSERT_EQ(count, 2);

    ASSERT_TRUE(c.run());
    // The other use works on a table made afresh.
    if (c.dropsVersionZero) {
      ASSERT_TRUE(NS_ZELK_DB::getRestoreFilesNum(kUid, kVersion, count));
      EXPECT_EQ(count, 0);
      // A count of 0 alone would not show that the new table works, so a row is also written and
      // read back through the use that did not do the drop.
      addItems(5, 1, ZELK_TASK_STATE(1));
      Files batch;
      ASSERT_TRUE(NS_ZELK_DB::getRestoreFilesNeedTrans(kUid, kVersion, 10, 0, batch));
      EXPECT_EQ(idsOf(batch), std::vector<int>{5});
    } else {
      ASSERT_TRUE(NS_ZELK_DB::getBakFilesNum(kUid, 0, count));
      EXPECT_EQ(count, 0);
      ASSERT_TRUE(NS_ZELK_DB::setBakFileInfo(kUid, 0, *makeItem(5, ZELK_TASK_STATE(1))));
      ASSERT_TRUE(NS_ZELK_DB::getBakFilesNum(kUid, 0, count));
      EXPECT_EQ(count, 1);
    }
    // Empties the table for the next case. Item 5 would otherwise remain, and the next round would
    // count 3 items where it expects 2.
    ASSERT_TRUE(NS_ZELK_DB::delRestoreFiles(kUid, 0));
  }
}

}  // namespace
}  // namespace zelkdb::testing
