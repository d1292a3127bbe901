// Crash recovery and cancel exports: the task row of a crashed task, and the
// items and folders of a version left in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "support/LibraryFixture.h"
#include "support/ReportsRows.h"
#include "support/TasksRawSql.h"

namespace zelkdb::testing {
namespace {

class RecoveryTest : public LibraryTest {
 protected:
  std::optional<std::string> taskCell(const std::string& column) {
    return rawScalar(mainDbPath(), "select " + column + " from tasks where uid='t1'");
  }
  static int statusOf(TaskTables kind, const char* uid, int version, Table table, int id) {
    auto cell = cellOfTable(kind, uid, version, table, "select status from {table} where id=?",
                            {sqlInt(id)});
    return cell ? std::atoi(cell->c_str()) : -100;
  }
  static int codeOf(TaskTables kind, const char* uid, int version, int id) {
    auto cell = cellOfTable(kind, uid, version, Table::kFiles,
                            "select code from {table} where id=?", {sqlInt(id)});
    return cell ? std::atoi(cell->c_str()) : -100;
  }
};

_tag_ZELK_TASK_BASE_INFO makeTask(const wchar_t* uid) {
  _tag_ZELK_TASK_BASE_INFO info{};
  std::wcsncpy(info.uid, uid, std::size(info.uid) - 1);
  std::wcsncpy(info.name, L"name", std::size(info.name) - 1);
  std::wcsncpy(info.displayname, L"shown", std::size(info.displayname) - 1);
  info.type = 1;
  info.taskstatus = 1;
  return info;
}

// ---- crashed task ----------------------------------------------------------------

TEST_F(RecoveryTest, CrashedTaskReadsBackFailedWithTheCrashCode) {
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"t1")));
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
  EXPECT_EQ(NS_ZELK_DB::setErrorStateWhenZELKCrashed(L"t1", static_cast<ZELK_TASK_TYPE>(4), 7,
                                                     static_cast<ZELK_TASKTRANS_STAGE>(5),
                                                     static_cast<ZELK_TASK_STATE>(3)),
            0u);
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
  EXPECT_EQ(taskCell("status"), "8");
  EXPECT_EQ(taskCell("type"), "4");
  EXPECT_EQ(taskCell("bversion"), "7");
  EXPECT_EQ(taskCell("progress"), "[20563]");
  const std::int64_t lastExec = std::atoll(taskCell("lastexectime").value_or("0").c_str());
  EXPECT_GE(lastExec, before);
  EXPECT_LE(lastExec, after);

  _tag_ZELK_TASK_BASE_INFO info{};
  ASSERT_TRUE(NS_ZELK_DB::getTask(L"t1", info));
  EXPECT_EQ(info.errcode, 20563);
  // Stored 8 with an error text is the client's "failed with error".
  EXPECT_EQ(info.taskstatus, 7);
}

TEST_F(RecoveryTest, StageAndStateDoNotChangeWhatIsWritten) {
  struct Case {
    int stage;
    int state;
  };
  static const Case kCases[] = {{-1, 0}, {3, 8}, {7, 9}, {123, -5}};
  ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(L"t1")));
  for (const Case& c : kCases) {
    EXPECT_EQ(NS_ZELK_DB::setErrorStateWhenZELKCrashed(
                  L"t1", static_cast<ZELK_TASK_TYPE>(1), 2,
                  static_cast<ZELK_TASKTRANS_STAGE>(c.stage), static_cast<ZELK_TASK_STATE>(c.state)),
              0u)
        << c.stage;
    EXPECT_EQ(taskCell("status"), "8") << c.stage;
    EXPECT_EQ(taskCell("type"), "1") << c.stage;
    EXPECT_EQ(taskCell("bversion"), "2") << c.stage;
    EXPECT_EQ(taskCell("progress"), "[20563]") << c.stage;
  }
}

TEST_F(RecoveryTest, CrashOfUnknownTaskWritesNothing) {
  EXPECT_EQ(NS_ZELK_DB::setErrorStateWhenZELKCrashed(L"nobody", static_cast<ZELK_TASK_TYPE>(1), 1,
                                                     static_cast<ZELK_TASKTRANS_STAGE>(0),
                                                     static_cast<ZELK_TASK_STATE>(0)),
            20483u);
  EXPECT_EQ(rawScalar(mainDbPath(), "select count(*) from tasks"), "0");
}

// ---- items left in flight ----------------------------------------------------------

// Stored statuses of the items and what each correction leaves of them.
struct Correction {
  int stored;
  int backupAfter;       // correctBakFilesState, a whole file
  int backupChunkAfter;  // correctBakFilesState, a chunk
  int syncAfter;         // correctSyncFilesState
  int restoreAfter;      // correctRestoreFilesState
};
const Correction kCorrections[] = {
    {0, 4, 0, 0, 0}, {1, 4, 0, 0, 0}, {2, 2, 2, 2, 2}, {3, 3, 3, 3, 3},
    {4, 4, 0, 4, 4}, {5, 4, 5, 5, 5}, {7, 4, 7, 7, 7}, {9, 4, 9, 9, 9},
};

TEST_F(RecoveryTest, BackupCrashSendsUnfinishedFilesToRetryAndUnsentChunksToWaiting) {
  int id = 1;
  for (const Correction& c : kCorrections) {
    // A whole file and a chunk of it in each status.
    ASSERT_TRUE(addItem(TaskTables::kBackup, "b1", 3, id, 0, 0, c.stored));
    ASSERT_TRUE(addItem(TaskTables::kBackup, "b1", 3, id + 1, id, 2, c.stored));
    id += 2;
  }
  ASSERT_TRUE(NS_ZELK_DB::correctBakFilesState(L"b1", 3));
  id = 1;
  for (const Correction& c : kCorrections) {
    EXPECT_EQ(statusOf(TaskTables::kBackup, "b1", 3, Table::kFiles, id), c.backupAfter) << c.stored;
    EXPECT_EQ(statusOf(TaskTables::kBackup, "b1", 3, Table::kFiles, id + 1), c.backupChunkAfter)
        << c.stored;
    id += 2;
  }
}

// The chunk queries an engine resumes a file with, after the correction: a
// chunk counts as finished only when it was sent (stored 2 or 9), and every
// other chunk is one still to send.
TEST_F(RecoveryTest, BackupCrashLeavesOnlySentChunksFinished) {
  struct Chunk {
    int id;
    int stored;
    bool sent;
  };
  static const Chunk kChunks[] = {{2, 2, true},  {3, 9, true},  {4, 0, false},
                                  {5, 1, false}, {6, 4, false}, {7, 1, false}};
  ASSERT_TRUE(addItem(TaskTables::kBackup, "b1", 1, 1, 0, 0, 1));
  for (const Chunk& c : kChunks) {
    ASSERT_TRUE(addItem(TaskTables::kBackup, "b1", 1, c.id, 1, 2, c.stored));
  }
  ASSERT_TRUE(NS_ZELK_DB::correctBakFilesState(L"b1", 1));
  std::vector<int> sent, unsent;
  for (const Chunk& c : kChunks) (c.sent ? sent : unsent).push_back(c.id);
  auto idsOf = [](const std::vector<_tag_ZELK_FILE_INFO>& list) {
    std::vector<int> ids;
    for (const auto& f : list) ids.push_back(f.id);
    return ids;
  };
  std::vector<_tag_ZELK_FILE_INFO> finished, toSend;
  ASSERT_TRUE(NS_ZELK_DB::getInfosByParentIdAndFinshAndType(L"b1", 1, 1, finished));
  EXPECT_EQ(idsOf(finished), sent);
  ASSERT_TRUE(NS_ZELK_DB::getBakChunksByParentIdAndNotState(L"b1", 1, 1, ZELK_TASK_STATE_SUCCESS,
                                                            -1, 0, toSend));
  EXPECT_EQ(idsOf(toSend), unsent);
}

// A sync run resumes after the correction: what was left in flight is handed
// out once more, done and final items are not.
TEST_F(RecoveryTest, SyncCrashResumesInFlightItemsAndKeepsDoneOnes) {
  int id = 1;
  for (const Correction& c : kCorrections) {
    ASSERT_TRUE(addItem(TaskTables::kSync, "s1", 2, id++, 0, 0, c.stored));
  }
  ASSERT_TRUE(NS_ZELK_DB::correctSyncFilesState(L"s1", 2));
  std::vector<int> expected;
  id = 1;
  for (const Correction& c : kCorrections) {
    EXPECT_EQ(statusOf(TaskTables::kSync, "s1", 2, Table::kFiles, id), c.syncAfter) << c.stored;
    // The sync batch reads current (1), retry (4) and waiting (0) items.
    if (c.syncAfter == 0 || c.syncAfter == 1 || c.syncAfter == 4) expected.push_back(id);
    ++id;
  }
  std::vector<_tag_ZELK_FILE_INFO_Sync> waiting, current, retry;
  ASSERT_TRUE(NS_ZELK_DB::getSyncFilesNeedTrans(L"s1", 100, 0, waiting, current, retry, "", 2));
  std::vector<int> handedOut;
  for (const auto* list : {&waiting, &current, &retry}) {
    for (const auto& f : *list) handedOut.push_back(f.id);
  }
  std::sort(handedOut.begin(), handedOut.end());
  EXPECT_EQ(handedOut, expected);
  int done = -1;
  ASSERT_TRUE(NS_ZELK_DB::getSyncFileNumByStatus(L"s1", 2, ZELK_TASK_STATE_SUCCESS, done));
  EXPECT_EQ(done, 1);
}

// A restore resumes after the correction: what was left in flight is handed
// out again by the restore batch, done and final items are not, and the done
// count is what it was.
TEST_F(RecoveryTest, RestoreCrashResumesInFlightItemsAndKeepsDoneOnes) {
  int id = 1;
  for (const Correction& c : kCorrections) {
    ASSERT_TRUE(addItem(TaskTables::kBackupRestore, "b1", 1, id++, 0, 0, c.stored));
  }
  ASSERT_TRUE(NS_ZELK_DB::getInstance()->correctRestoreFilesState(L"b1", 1));
  std::vector<int> expected;
  id = 1;
  for (const Correction& c : kCorrections) {
    EXPECT_EQ(statusOf(TaskTables::kBackupRestore, "b1", 1, Table::kFiles, id), c.restoreAfter)
        << c.stored;
    // The restore batch reads waiting (0) and retry (4) items.
    if (c.restoreAfter == 0 || c.restoreAfter == 4) expected.push_back(id);
    ++id;
  }
  std::vector<_tag_ZELK_FILE_INFO> batch;
  ASSERT_TRUE(NS_ZELK_DB::getRestoreFilesNeedTrans(L"b1", 1, 100, 0, batch));
  std::vector<int> handedOut;
  for (const auto& f : batch) handedOut.push_back(f.id);
  std::sort(handedOut.begin(), handedOut.end());
  EXPECT_EQ(handedOut, expected);
  int done = -1;
  ASSERT_TRUE(NS_ZELK_DB::getRestoreFilesNumByState(L"b1", 1, ZELK_TASK_STATE_SUCCESS, done));
  EXPECT_EQ(done, 1);
}

TEST_F(RecoveryTest, CorrectionsWithoutTablesFail) {
  // A uid that cannot name a task database file gives no helper.
  EXPECT_FALSE(NS_ZELK_DB::correctBakFilesState(L"../x", 1));
  EXPECT_FALSE(NS_ZELK_DB::correctSyncFilesState(L"../x", 1));
  EXPECT_FALSE(NS_ZELK_DB::getInstance()->correctRestoreFilesState(L"../x", 1));
  EXPECT_FALSE(NS_ZELK_DB::updateCancleStatus(L"../x", 1, static_cast<ZELK_TASK_STATE>(8), 5));
  EXPECT_FALSE(
      NS_ZELK_DB::updateSyncTaskCancleStatus(L"../x", 1, static_cast<ZELK_TASK_STATE>(8), 5));
  // An empty version succeeds: no row matches.
  EXPECT_TRUE(NS_ZELK_DB::correctBakFilesState(L"b1", 9));
}

// ---- cancelled runs ----------------------------------------------------------------

TEST_F(RecoveryTest, CancelMarksWaitingAndCurrentItems) {
  struct Case {
    TaskTables kind;
    const char* uid;
    const wchar_t* wideUid;
  };
  static const Case kCases[] = {{TaskTables::kBackup, "b1", L"b1"},
                                {TaskTables::kSync, "s1", L"s1"}};
  // stored status before -> after, with the code after (state 8 stores 4 in
  // both numberings).
  struct Item {
    int stored;
    int after;
    int codeAfter;
  };
  static const Item kItems[] = {{0, 4, 5}, {1, 4, 5}, {2, 2, 77}, {3, 3, 77}, {4, 4, 77},
                                {7, 7, 77}};
  for (const Case& c : kCases) {
    int id = 1;
    for (const Item& item : kItems) {
      ASSERT_TRUE(addItem(c.kind, c.uid, 1, id++, 0, 0, item.stored, 77));
    }
    const bool ok =
        c.kind == TaskTables::kSync
            ? NS_ZELK_DB::updateSyncTaskCancleStatus(c.wideUid, 1, static_cast<ZELK_TASK_STATE>(8), 5)
            : NS_ZELK_DB::updateCancleStatus(c.wideUid, 1, static_cast<ZELK_TASK_STATE>(8), 5);
    ASSERT_TRUE(ok) << c.uid;
    id = 1;
    for (const Item& item : kItems) {
      EXPECT_EQ(statusOf(c.kind, c.uid, 1, Table::kFiles, id), item.after)
          << c.uid << " " << item.stored;
      EXPECT_EQ(codeOf(c.kind, c.uid, 1, id), item.codeAfter) << c.uid << " " << item.stored;
      ++id;
    }
  }
}

TEST_F(RecoveryTest, CancelCodeAboveSignedRangeRoundTrips) {
  ASSERT_TRUE(addItem(TaskTables::kBackup, "b1", 1, 1, 0, 0, 0));
  ASSERT_TRUE(NS_ZELK_DB::updateCancleStatus(L"b1", 1, static_cast<ZELK_TASK_STATE>(8),
                                             0xFFFFFFF0u));
  std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO> errors;
  ASSERT_TRUE(NS_ZELK_DB::getLastFileErrCode(L"b1", 1, errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].errorcode, 0xFFFFFFF0u);
}

// ---- folders -----------------------------------------------------------------------

TEST_F(RecoveryTest, SyncFoldersMoveFromOneStateToAnother) {
  // State 3 is stored 1 and state 7 stored 2 in the sync numbering.
  ASSERT_TRUE(addFolderRow(TaskTables::kSync, "s1", 1, 1, -1, "a", 1));
  ASSERT_TRUE(addFolderRow(TaskTables::kSync, "s1", 1, 2, 1, "b", 1));
  ASSERT_TRUE(addFolderRow(TaskTables::kSync, "s1", 1, 3, 1, "c", 0));
  const ZELK_TASK_STATE from = static_cast<ZELK_TASK_STATE>(3);
  const ZELK_TASK_STATE to = static_cast<ZELK_TASK_STATE>(7);
  ASSERT_TRUE(NS_ZELK_DB::updateSyncfoldersStateByState(L"s1", 1, from, to));
  EXPECT_EQ(statusOf(TaskTables::kSync, "s1", 1, Table::kFolders, 1), 2);
  EXPECT_EQ(statusOf(TaskTables::kSync, "s1", 1, Table::kFolders, 2), 2);
  EXPECT_EQ(statusOf(TaskTables::kSync, "s1", 1, Table::kFolders, 3), 0);
}

}  // namespace
}  // namespace zelkdb::testing
