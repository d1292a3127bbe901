/*
 * Exercises the facade's calls for the file records of a sync task: storing, reading back,
 * filtering, summing, paging and transactions. The tests write records through NS_ZELK_DB and
 * check them from two sides, through the facade's own readers and through raw SQL on the task's
 * database file. The raw side shows what is really stored, such as state numbers and encoded
 * quotes, which a round trip alone would hide. The version number picks the table, file_1 for
 * version 1. List readers append to the caller's vector, so a list is cleared before reuse unless
 * appending is what is being checked.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/TextUtils.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"
#include "support/SyncTestRecords.h"

namespace zelkdb::testing {
namespace {

// Must name the same task as the narrow string in taskFile(); otherwise the raw queries would look
// at another file than the one the facade writes.
constexpr const wchar_t* kUid = L"sync-task";

class SyncFilesTest : public LibraryTest {
 protected:
  std::string taskFile() const { return syncTaskPath("sync-task"); }
  // A query without a value gives "<null>", which keeps a missing value distinct from an empty
  // string in the comparisons.
  std::string cell(const std::string& sql) const {
    return peekCell(taskFile(), sql).value_or("<null>");
  }
  // Keeps the order of the list, so comparing the result checks both which rows came back and
  // their order.
  static std::vector<int> ids(const std::vector<_tag_ZELK_FILE_INFO_Sync>& list) {
    std::vector<int> out;
    for (const auto& item : list) out.push_back(item.id);
    return out;
  }
};

TEST_F(SyncFilesTest, StatesAreStoredWithTheSyncNumbersAndReadBack) {
  // `stored` is the number expected in the status column, `readBack` the facade state that the
  // reader makes of it.
  struct Case {
    ZELK_TASK_STATE state;
    int stored;
    int readBack;
  };
  // The mapping loses information, because several states share one stored number. FINISHED is
  // written as 1 and comes back as 3, just like TRANSFERRING; WAITING and PREPARED are both
  // written as 0 and come back as NONE.
  static const Case kCases[] = {
      {ZELK_TASK_STATE_NONE, 0, 0},         {ZELK_TASK_STATE_WAITING, 0, 0},
      {ZELK_TASK_STATE_PREPARED, 0, 0},     {ZELK_TASK_STATE_TRANSFERRING, 1, 3},
      {ZELK_TASK_STATE_SOURCE_ITEM, 7, 4},  {ZELK_TASK_STATE_SUSPENDED, 5, 5},
      {ZELK_TASK_STATE_FINISHED, 1, 3},     {ZELK_TASK_STATE_SUCCESS, 2, 7},
      {ZELK_TASK_STATE_FAILED, 4, 8},       {ZELK_TASK_STATE_FINAL, 3, 9},
  };
  int id = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "state " << c.state);
    ASSERT_TRUE(NS_ZELK_DB::setSyncItemInfo(kUid, syncFile(id, 0, L"f", c.state), 1));
    EXPECT_EQ(cell("select status from file_1 where id=" + std::to_string(id)),
              std::to_string(c.stored));
    _tag_ZELK_FILE_INFO_Sync back{};
    ASSERT_TRUE(NS_ZELK_DB::getSyncFileInfo(kUid, id, back, 1));
    EXPECT_EQ(back.status, c.readBack);
    ++id;
  }
  // A stored 9 (the backup number of a finished chunk) means nothing here.
  ASSERT_TRUE(peekExecute(taskFile(), "update file_1 set status=9 where id=1"));
  _tag_ZELK_FILE_INFO_Sync back{};
  // An unknown stored number does not make the read fail; it only falls back to NONE.
  ASSERT_TRUE(NS_ZELK_DB::getSyncFileInfo(kUid, 1, back, 1));
  EXPECT_EQ(back.status, ZELK_TASK_STATE_NONE);
}

TEST_F(SyncFilesTest, MessageAndQuotedNamesRoundTrip) {
  auto info = syncFile(3, 0, L"it's.txt");
  setWide(info.extraText2, L"upload refused");
  setWide(info.tNode, L"node'1");
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemInfo(kUid, info, 1));
  // A single quote is stored as a question mark and turned back on reading, so raw SQL has to look
  // for the encoded form while facade callers never see it.
  EXPECT_EQ(cell("select sName from file_1 where id=3"), "it?s.txt");
  EXPECT_EQ(cell("select msg from file_1 where id=3"), "upload refused");

  _tag_ZELK_FILE_INFO_Sync back{};
  ASSERT_TRUE(NS_ZELK_DB::getSyncFileInfo(kUid, 3, back, 1));
  EXPECT_EQ(std::wstring(back.sName), L"it's.txt");
  EXPECT_EQ(std::wstring(back.sName2), L"it's.txt");
  // The message travels through extraText2 in both directions, although its column is called msg.
  EXPECT_EQ(std::wstring(back.extraText2), L"upload refused");

  // Look-ups take the plain identifier and find the encoded one.
  std::vector<_tag_ZELK_FILE_INFO_Sync> byNode;
  ASSERT_TRUE(NS_ZELK_DB::getSyncFilesByTnode(kUid, "node'1", byNode, 1));
  EXPECT_EQ(ids(byNode), std::vector<int>{3});

  // Writing again updates the row in place.
  setWide(info.extraText2, L"second");
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemInfo(kUid, info, 1));
  EXPECT_EQ(cell("select count(*) from file_1"), "1");
  EXPECT_EQ(cell("select msg from file_1 where id=3"), "second");
}

// Overwrites the stack below the caller with a pattern, so that a member
// that a reader leaves unset shows the pattern rather than a lucky zero.
[[gnu::noinline]] void dirtyStack() {
  // volatile keeps the compiler from dropping writes to an array that nobody reads. The function
  // must not be inlined either: its frame has to be released before the reader's frames take over
  // the same stretch of stack.
  volatile unsigned char junk[128 * 1024];
  for (std::size_t i = 0; i < sizeof(junk); ++i) junk[i] = 0x5A;
}

// extraValue32 and extraValue64 have no column: whatever the writer held,
// every reader of files, chunks and restore files gives 0 there.
TEST_F(SyncFilesTest, EveryReaderGivesZeroForMembersNoColumnHolds) {
  // Takes the record by value and returns the changed copy. The values 7 and 9 are not zero, so a
  // zero read back later cannot have come from the writer.
  auto withExtras = [](_tag_ZELK_FILE_INFO_Sync info, const wchar_t* tNode) {
    info.extraValue32 = 7;
    info.extraValue64 = 9;
    setWide(info.tNode, tNode);
    return info;
  };
  // Folder 2 holds the files 5 and 7, chunk 6 hangs below file 5, and file 8 goes to the restore
  // table. Together they give each reader in the table below at least one row to return.
  auto top = syncFolder(2, -1, L"Top", L"t-top", L"/src/Top");
  // The folder and file 7 both carry SUCCESS, so that the look-up of finished files by source path
  // has a pair to find.
  top.status = ZELK_TASK_STATE_SUCCESS;
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemFolderInfo(kUid, top, 1));
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemInfo(kUid, withExtras(syncFile(5, 2, L"a.txt"), L"t-a"), 1));
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemInfo(
      kUid, withExtras(syncFile(6, 5, L"a.1", ZELK_TASK_STATE_WAITING, ZELK_ITEM_TYPE_CHUNK), L"c"),
      1));
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemInfo(
      kUid, withExtras(syncFile(7, 2, L"b.txt", ZELK_TASK_STATE_SUCCESS), L"t-b"), 1));
  ASSERT_TRUE(
      NS_ZELK_DB::setSyncRestoreFileInfo(kUid, 1, withExtras(syncFile(8, 2, L"r"), L"t-r")));

  using List = std::vector<_tag_ZELK_FILE_INFO_Sync>;
  using Reader = bool (*)(List&);
  // Reader is a plain function pointer, so the lambdas cannot capture anything; kUid is usable
  // because it lives at namespace scope. Readers of a single record get a fresh element of the
  // list as their output, which lets one loop check all of them.
  struct Case {
    const char* reader;
    Reader read;
  };
  static const Case kCases[] = {
      {"getSyncFileInfo",
       [](List& l) { return NS_ZELK_DB::getSyncFileInfo(kUid, 5, l.emplace_back(), 1); }},
      {"getSyncFiles", [](List& l) { return NS_ZELK_DB::getSyncFiles(kUid, -1, 0, l, 1); }},
      {"getSyncFilesByTnode",
       [](List& l) { return NS_ZELK_DB::getSyncFilesByTnode(kUid, "t-a", l, 1); }},
      {"getSyncFilesNeedTrans",
       [](List& l) {
         // Only the waiting list ends up in `l` and is checked; the other two are thrown away.
         List current, retry;
         return NS_ZELK_DB::getSyncFilesNeedTrans(kUid, 10, 0, l, current, retry, "", 1);
       }},
      {"getSyncFilesByParentId",
       [](List& l) { return NS_ZELK_DB::getSyncFilesByParentId(kUid, 2, 0, 10, l, 1); }},
      {"getSyncFilesByNeedRestore",
       [](List& l) { return NS_ZELK_DB::getSyncFilesByNeedRestore(kUid, 10, 0, l, 1); }},
      {"getSyncFilesByState",
       [](List& l) {
         return NS_ZELK_DB::getSyncFilesByState(kUid, 1, ZELK_TASK_STATE_WAITING, 10, 0, l);
       }},
      {"getSyncChunksByParentId",
       [](List& l) { return NS_ZELK_DB::getSyncChunksByParentId(kUid, 5, 10, 0, l, 1); }},
      {"getSyncSuccFileBysNode",
       [](List& l) {
         _tag_ZELK_FOLDER_INFO_Sync unused{};
         return NS_ZELK_DB::getSyncSuccFileBysNode(kUid, L"/src/Top/b.txt", l.emplace_back(),
                                                   unused, 1);
       }},
      {"getSyncFileByFullPath",
       [](List& l) {
         _tag_ZELK_FOLDER_INFO_Sync folder{};
         return NS_ZELK_DB::getSyncFileByFullPath(kUid, L"Top/a.txt", l.emplace_back(), folder, 1);
       }},
      {"getSyncRestoreFiles",
       [](List& l) { return NS_ZELK_DB::getSyncRestoreFiles(kUid, 1, 10, 0, l); }},
      {"getSyncRestoreFileByTnode",
       [](List& l) {
         std::string tNode = "t-r";
         return NS_ZELK_DB::getSyncRestoreFileByTnode(kUid, 1, tNode, l.emplace_back());
       }},
      {"getSyncRestoreFilesNeedTrans",
       [](List& l) { return NS_ZELK_DB::getSyncRestoreFilesNeedTrans(kUid, 1, 10, 0, l); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reader);
    List list;
    list.reserve(8);
    // Has to come directly before the read, since any call in between could overwrite part of the
    // pattern. The list's memory is reserved earlier for the same reason.
    dirtyStack();
    ASSERT_TRUE(c.read(list));
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(list.empty());
    for (const auto& info : list) {
      EXPECT_NE(info.id, -1);
      EXPECT_EQ(info.extraValue32, 0) << "id " << info.id;
      EXPECT_EQ(info.extraValue64, 0) << "id " << info.id;
    }
  }
}

// Id and version are both integers, so the compiler accepts them in the wrong order. The ids and
// versions are crossed here: swapping the arguments of the first read would ask for id 2 in
// version 7 and return "two-in-7".
TEST_F(SyncFilesTest, VersionIsTheLastParameterOfIdFirstReaders) {
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemInfo(kUid, syncFile(7, 0, L"seven-in-2"), 2));
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemInfo(kUid, syncFile(2, 0, L"two-in-7"), 7));
  _tag_ZELK_FILE_INFO_Sync a{};
  ASSERT_TRUE(NS_ZELK_DB::getSyncFileInfo(kUid, 7, a, 2));
  EXPECT_EQ(std::wstring(a.sName), L"seven-in-2");
  _tag_ZELK_FILE_INFO_Sync b{};
  ASSERT_TRUE(NS_ZELK_DB::getSyncFileInfo(kUid, 2, b, 7));
  EXPECT_EQ(std::wstring(b.sName), L"two-in-7");
  // Id 2 exists in version 7 only. A missing file makes this reader return false, unlike
  // getSyncFolderInfo.
  EXPECT_FALSE(NS_ZELK_DB::getSyncFileInfo(kUid, 2, b, 2));
}

TEST_F(SyncFilesTest, StateSixJoinsTheCurrentBatchAndChunksAreLeftOut) {
  // This setter takes the version before the record, while setSyncItemInfo takes it last.
  ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(kUid, 1, syncFile(1, 0, L"a")));
  ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(kUid, 1, syncFile(2, 0, L"b")));
  ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(kUid, 1, syncFile(3, 0, L"c", ZELK_TASK_STATE_FAILED)));
  ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(
      kUid, 1, syncFile(4, 1, L"chunk", ZELK_TASK_STATE_TRANSFERRING, ZELK_ITEM_TYPE_CHUNK)));
  // FINISHED is stored as 1, the number of TRANSFERRING, and that is what moves file 2 from the
  // waiting list to the current one.
  ASSERT_TRUE(NS_ZELK_DB::setSyncFileState(kUid, 1, 2, ZELK_TASK_STATE_FINISHED, 0xFFFFFFFFu));
  EXPECT_EQ(cell("select status from file_1 where id=2"), "1");

  std::vector<_tag_ZELK_FILE_INFO_Sync> waiting, current, retry;
  ASSERT_TRUE(NS_ZELK_DB::getSyncFilesNeedTrans(kUid, 100, 0, waiting, current, retry, "", 1));
  EXPECT_EQ(ids(current), std::vector<int>{2});
  EXPECT_EQ(ids(retry), std::vector<int>{3});
  EXPECT_EQ(ids(waiting), std::vector<int>{1});
  // The stored 1 no longer tells which state was set, so the file set to FINISHED is handed out as
  // TRANSFERRING.
  EXPECT_EQ(current[0].status, ZELK_TASK_STATE_TRANSFERRING);

  // The code is kept with 0xFFFFFFFF and written otherwise.
  ASSERT_TRUE(NS_ZELK_DB::updateSyncFileStateByid(kUid, 1, 3, ZELK_TASK_STATE_SUCCESS, 42));
  EXPECT_EQ(cell("select status || ',' || code from file_1 where id=3"), "2,42");
}

TEST_F(SyncFilesTest, ChunksDoNotTakeUpTheBatchCount) {
  // Chunks in each list's status come first by id; a count of 1 still
  // hands out one file per list.
  const ZELK_TASK_STATE kStates[] = {ZELK_TASK_STATE_TRANSFERRING, ZELK_TASK_STATE_FAILED,
                                     ZELK_TASK_STATE_WAITING};
  // Ids 1 to 3 go to the chunks and 4 to 6 to the files, both in the order of kStates: file 4 is
  // transferring, 5 has failed and 6 is waiting.
  int id = 1;
  for (ZELK_TASK_STATE state : kStates) {
    ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(
        kUid, 1, syncFile(id++, 9, L"chunk", state, ZELK_ITEM_TYPE_CHUNK)));
  }
  for (ZELK_TASK_STATE state : kStates) {
    ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(kUid, 1, syncFile(id++, 0, L"file", state)));
  }
  // Chunks must be filtered out before the count is applied, with and without a caller's
  // condition. If the count came first, the one row picked for each list would be the chunk with
  // the lower id, and the lists would be empty.
  for (const char* extra : {"", "and code = 0"}) {
    SCOPED_TRACE(extra);
    std::vector<_tag_ZELK_FILE_INFO_Sync> waiting, current, retry;
    ASSERT_TRUE(NS_ZELK_DB::getSyncFilesNeedTrans(kUid, 1, 0, waiting, current, retry, extra, 1));
    EXPECT_EQ(ids(current), std::vector<int>{4});
    EXPECT_EQ(ids(retry), std::vector<int>{5});
    EXPECT_EQ(ids(waiting), std::vector<int>{6});
  }
}

TEST_F(SyncFilesTest, ExtraConditionMustStayOneCondition) {
  ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(kUid, 1, syncFile(1, 0, L"a", ZELK_TASK_STATE_FAILED)));
  ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(kUid, 1, syncFile(2, 0, L"b", ZELK_TASK_STATE_FAILED)));
  // `retry` holds the ids expected in the retry list; a refused text must leave that list empty.
  struct Case {
    const char* extra;
    bool ok;
    std::vector<int> retry;
  };
  // The check is stricter than SQL itself in places: the quoted 'x;y' is refused for its
  // semicolon, although the quoted word 'union' passes. Placeholders, comments and unbalanced
  // brackets or quotes are refused too. A well-formed condition on an unknown column also makes
  // the call fail.
  static const Case kCases[] = {
      {"and pid=0 and id != 2", true, {1}},
      {"and sName = 'union'", true, {}},
      {"and sName = 'x;y'", false, {}},
      {"and id = ?", false, {}},
      {"and (pid=0", false, {}},
      {"and pid=0) or (1=1", false, {}},
      {"; drop table file_1", false, {}},
      {"and 1=1 -- the rest", false, {}},
      {"and 1=1 /* hidden */", false, {}},
      {"union select * from file_1", false, {}},
      {"and no_such_column = 1", false, {}},
      {"and sName = 'open", false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.extra);
    std::vector<_tag_ZELK_FILE_INFO_Sync> waiting, current, retry;
    EXPECT_EQ(NS_ZELK_DB::getSyncFilesNeedTrans(kUid, 10, 0, waiting, current, retry, c.extra, 1),
              c.ok);
    EXPECT_EQ(ids(retry), c.retry);
    int count = -7;
    // The counting call takes the same kind of extra text and has to agree with the list call on
    // every case.
    EXPECT_EQ(NS_ZELK_DB::getSyncFilesNumByType(kUid, ZELK_ITEM_TYPE_FILE, count, c.extra, 1),
              c.ok);
  }
  // Both rows are still there, so the text with the drop statement had no effect.
  EXPECT_EQ(cell("select count(*) from file_1"), "2");
}

TEST_F(SyncFilesTest, SumsAndCounts) {
  const std::int64_t k40MiB = 40LL * 1024 * 1024;
  auto done = syncFile(1, 0, L"big", ZELK_TASK_STATE_SUCCESS, ZELK_ITEM_TYPE_FILE, k40MiB);
  setWide(done.tNode, L"cloud-1");
  ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(kUid, 1, done));
  ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(
      kUid, 1, syncFile(2, 0, L"final", ZELK_TASK_STATE_FINAL, ZELK_ITEM_TYPE_FILE, 100)));
  ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(
      kUid, 1, syncFile(3, 0, L"wait", ZELK_TASK_STATE_WAITING, ZELK_ITEM_TYPE_FILE, 10)));

  std::int64_t size = -1;
  ASSERT_TRUE(NS_ZELK_DB::getSuccessSizeByInCloud_Sync(kUid, 1, size));
  EXPECT_EQ(size, k40MiB);
  // The two success sums agree on 40 MiB: the FINAL file of 100 bytes counts as a success in
  // neither.
  ASSERT_TRUE(NS_ZELK_DB::getSuccessSize_Sync(kUid, 1, size));
  EXPECT_EQ(size, k40MiB);
  // This total leaves out files in FINAL, giving 40 MiB + 10. The all-version total below includes
  // them, giving 40 MiB + 10 + 100.
  ASSERT_TRUE(NS_ZELK_DB::getTotalSizeByType_Sync(kUid, 1, ZELK_ITEM_TYPE_FILE, size, ""));
  EXPECT_EQ(size, k40MiB + 10);
  ASSERT_TRUE(NS_ZELK_DB::getAllVersionTotalSizeByType_Sync(kUid, 1, ZELK_ITEM_TYPE_FILE, size, ""));
  EXPECT_EQ(size, k40MiB + 110);
  ASSERT_TRUE(NS_ZELK_DB::getSyncFilesSize(kUid, 1, size));
  EXPECT_EQ(size, k40MiB + 110);
  ASSERT_TRUE(NS_ZELK_DB::getSyncFilesSizeByState(kUid, 1, ZELK_TASK_STATE_WAITING, size));
  EXPECT_EQ(size, 10);

  // A sum over no row leaves the output as it was.
  size = 77;
  // The call still returns true, so a caller must initialise the output to tell "no rows" from a
  // sum.
  ASSERT_TRUE(NS_ZELK_DB::getTotalSizeByType_Sync(kUid, 1, ZELK_ITEM_TYPE_CHUNK, size, ""));
  EXPECT_EQ(size, 77);

  int count = -1;
  ASSERT_TRUE(NS_ZELK_DB::getSyncFilesNum(kUid, count, 1));
  EXPECT_EQ(count, 3);
  // Counting by type skips the FINAL file as the total by type does: 2 of the 3 rows.
  ASSERT_TRUE(NS_ZELK_DB::getSyncFilesNumByType(kUid, ZELK_ITEM_TYPE_FILE, count, "", 1));
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(NS_ZELK_DB::getSyncFileNumByStatus(kUid, 1, ZELK_TASK_STATE_SUCCESS, count));
  EXPECT_EQ(count, 1);
  ASSERT_TRUE(NS_ZELK_DB::getSyncFilesNumByState(kUid, ZELK_TASK_STATE_FINAL, count, 1));
  EXPECT_EQ(count, 1);
}

TEST_F(SyncFilesTest, PagingListsAndChunkReaders) {
  for (int id = 1; id <= 25; ++id) {
    ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(kUid, 1, syncFile(id, 0, L"f")));
  }
  for (int id = 30; id < 34; ++id) {
    auto chunk = syncFile(id, 5, L"c", ZELK_TASK_STATE_SUCCESS, ZELK_ITEM_TYPE_CHUNK);
    // Only chunk 31 gets a code other than 0, so the reader by error code has exactly one row to
    // find.
    chunk.code = id == 31 ? 9 : 0;
    ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(kUid, 1, chunk));
  }
  std::vector<_tag_ZELK_FILE_INFO_Sync> list;
  // A start of -1 asks for the last rows by id, still in ascending order: 20 to 25, then 30 to 33.
  ASSERT_TRUE(NS_ZELK_DB::getSyncFiles(kUid, 10, -1, list, 1));
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front().id, 20);  // 29 rows: the last ten start at id 20

  list.clear();
  // The count comes first, then the start, which is the lowest id wanted and not an offset: an
  // offset of 10 would begin at id 11.
  ASSERT_TRUE(NS_ZELK_DB::getSyncFilesByNeedRestore(kUid, 3, 10, list, 1));
  EXPECT_EQ(ids(list), (std::vector<int>{10, 11, 12}));

  list.clear();
  // A count of -1 sets no limit, so all four chunks of file 5 come back.
  ASSERT_TRUE(NS_ZELK_DB::getSyncChunksByParentId(kUid, 5, -1, 0, list, 1));
  EXPECT_EQ(list.size(), 4u);
  list.clear();
  ASSERT_TRUE(NS_ZELK_DB::getSyncChunksByParentIdAndErrorCode(kUid, 5, 9, 10, 0, list, 1));
  EXPECT_EQ(ids(list), std::vector<int>{31});
  list.clear();
  ASSERT_TRUE(NS_ZELK_DB::getSyncChunksByParentIdAndState(kUid, 5, ZELK_TASK_STATE_SUCCESS, 2, 0,
                                                          list, 1));
  EXPECT_EQ(ids(list), (std::vector<int>{30, 31}));

  // Lists are appended to; the parent reader leaves chunks without a path.
  ASSERT_TRUE(NS_ZELK_DB::getSyncFilesByParentId(kUid, 5, 0, 10, list, 1));
  EXPECT_EQ(list.size(), 6u);
  EXPECT_EQ(std::wstring(list.back().fullPath), L"");
  list.clear();
  ASSERT_TRUE(NS_ZELK_DB::getSyncFilesByParentId(kUid, 0, 0, 1, list, 1));
  EXPECT_EQ(std::wstring(list.at(0).fullPath), L"f");
}

TEST_F(SyncFilesTest, MessageWriterAndReaderUseTheirOwnTables) {
  ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(kUid, 1, syncFile(5, 0, L"f")));
  // The message keeps its quote in the column, whereas names and tNode store it as a question
  // mark.
  ASSERT_TRUE(NS_ZELK_DB::updateSyncFileMsgById(kUid, 1, 5, "it's broken"));
  EXPECT_EQ(cell("select msg from file_1 where id=5"), "it's broken");
  std::string msg = "before";
  // The writer changes file_1 but this reader looks in folder_1. Without a row it returns true and
  // leaves the text alone.
  EXPECT_TRUE(NS_ZELK_DB::getSyncFileMsgById(kUid, 1, 5, msg));
  EXPECT_EQ(msg, "before");  // no folder 5
  ASSERT_TRUE(peekExecute(taskFile(), "insert into folder_1(id,pid,msg) values(5,-1,'folder msg')"));
  EXPECT_TRUE(NS_ZELK_DB::getSyncFileMsgById(kUid, 1, 5, msg));
  EXPECT_EQ(msg, "folder msg");

  ASSERT_TRUE(NS_ZELK_DB::setSyncFileUidInCloud(kUid, 1, 5, L"cloud'id"));
  EXPECT_EQ(cell("select tNode from file_1 where id=5"), "cloud?id");
  EXPECT_TRUE(NS_ZELK_DB::delSyncFileInfo(kUid, 1, 5));
  // Deleting a row that is already gone counts as success.
  EXPECT_TRUE(NS_ZELK_DB::delSyncFileInfo(kUid, 1, 5));
  EXPECT_EQ(cell("select count(*) from file_1"), "0");
}

TEST_F(SyncFilesTest, ReadsRunInsideTheCallersTransaction) {
  ASSERT_TRUE(NS_ZELK_DB::beginSyncTaskTransaction(kUid));
  ASSERT_TRUE(NS_ZELK_DB::setSyncFileInfo(kUid, 1, syncFile(1, 0, L"a")));
  std::vector<_tag_ZELK_FILE_INFO_Sync> list;
  // The read sees the row that the open transaction has written but not yet committed.
  ASSERT_TRUE(NS_ZELK_DB::getSyncFiles(kUid, -1, 0, list, 1));
  std::string path;
  // Folder 9 does not exist. If this failure rolled back or ended the caller's transaction, the
  // commit below would fail or row 1 would be lost.
  EXPECT_FALSE(NS_ZELK_DB::getSyncFloderFullPathById(kUid, 1, 9, path));  // a failing read
  EXPECT_EQ(list.size(), 1u);
  // The transaction is still open, so the commit succeeds and keeps the row.
  ASSERT_TRUE(NS_ZELK_DB::commitSyncTaskTransaction(kUid, false));
  EXPECT_EQ(cell("select count(*) from file_1"), "1");
}

TEST_F(SyncFilesTest, BackupAndSyncTasksOfOneUidKeepSeparateFiles) {
  ASSERT_TRUE(NS_ZELK_DB::closeTaskDB(L"shared"));  // creates the backup file
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemInfo(L"shared", syncFile(1, 0, L"synced"), 1));
  ASSERT_TRUE(isFile(backupTaskPath("shared")));
  ASSERT_TRUE(isFile(syncTaskPath("shared")));
  // The two paths are built differently: the backup path appends the name straight to the folder,
  // the sync path puts a separator of its own before the subfolder.
  EXPECT_EQ(backupTaskPath("shared"), dbFolder() + "shared.db");
  const std::string sep(1, kPathSeparator);
  EXPECT_EQ(syncTaskPath("shared"), dbFolder() + sep + "syncTaskDB" + sep + "shared.db");
  EXPECT_EQ(peekCell(syncTaskPath("shared"), "select sName from file_1 where id=1").value_or(""),
            "synced");
  // The flag is what counts here, because an empty result alone could also come from a table
  // without rows.
  bool ok = false;
  peekRows(backupTaskPath("shared"), "select * from file_1", {}, &ok);
  EXPECT_FALSE(ok);  // the backup file has no such table
}

}  // namespace
}  // namespace zelkdb::testing
