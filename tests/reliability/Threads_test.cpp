// Eight threads over four backup task databases, two sync task databases and
// the main database, mixing batched writes, single-row writes, paged reads,
// reports, connection closes and new tasks. No call may fail, and at the end
// every committed row is there (through the library and in the files after
// the library stopped). The TSan run of tools/test.sh picks this suite up by
// its name.
//
// The library's own rules, which the test keeps as a client must:
// - A transaction belongs to the task database's connection, not to a thread:
//   two threads batching on one task database would share one transaction,
//   and one thread's commit would commit (or roll back) the other's rows. So
//   one batch at a time per task database (its batch lock); single-row writes
//   and reads of other threads may run meanwhile and simply join it.
// - No task database is closed while other calls on it run: every call takes
//   the database's gate shared, a close takes it exclusive (and so never
//   lands inside a batch either).
//
// ZELKDB_THREAD_OPS sets the number of calls (default 100,000; 50,000 under
// ThreadSanitizer; 1,000,000 with ZELKDB_RELIABILITY_LONG=1).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ReliabilitySupport.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "support/LibraryFixture.h"
#include "support/VersionsSupport.h"

namespace zelkdb::testing {
namespace {

constexpr int kThreads = 8;
constexpr int kVersion = 1;
constexpr int kBatchRows = 10;
constexpr int kPageRows = 20;
constexpr std::int64_t kFileSize = 100;

long defaultOps() {
  if (reliabilityLongMode()) return 1000000;
#ifdef ZELKDB_UNDER_TSAN
  return 50000;
#else
  return 100000;
#endif
}

// Many holders share it, or one holds it alone (lock_shared / lock, for
// std::shared_lock and std::unique_lock); a waiting exclusive holder goes
// first. Not std::shared_mutex: mingw builds that on winpthreads' rwlock,
// which under contention lets an exclusive holder in beside shared ones.
class Gate {
 public:
  void lock_shared() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !exclusive_ && waitingExclusive_ == 0; });
    ++shared_;
  }
  void unlock_shared() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--shared_ == 0) changed_.notify_all();
  }
  void lock() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waitingExclusive_;
    changed_.wait(lock, [this] { return !exclusive_ && shared_ == 0; });
    --waitingExclusive_;
    exclusive_ = true;
  }
  void unlock() {
    std::lock_guard<std::mutex> lock(mutex_);
    exclusive_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int shared_ = 0;
  int waitingExclusive_ = 0;
  bool exclusive_ = false;
};

struct TaskDb {
  TaskDb(std::wstring u, bool s) : uid(std::move(u)), sync(s) {}
  const std::wstring uid;
  const bool sync;
  Gate gate;               // every call shared; a close exclusive
  std::mutex batch;        // one batch (transaction) at a time
  std::atomic<int> nextId{1};
  std::atomic<long> committedRows{0};
};

// What the threads found; a failed call is recorded with its name.
struct Tally {
  std::atomic<long> calls{0};
  std::atomic<long> failures{0};
  std::atomic<long> batches{0};
  std::atomic<long> closes{0};
  std::atomic<long> pagedReads{0};
  std::atomic<long> reports{0};
  std::atomic<long> tasksAdded{0};
  std::mutex firstFailureLock;
  std::string firstFailure;

  void check(bool ok, const char* what, const TaskDb* db) {
    ++calls;
    if (ok) return;
    ++failures;
    std::lock_guard<std::mutex> lock(firstFailureLock);
    if (firstFailure.empty()) {
      firstFailure = what;
      if (db != nullptr) firstFailure += " on " + std::string(db->uid.begin(), db->uid.end());
    }
  }
};

_tag_ZELK_TASK_BASE_INFO makeTask(const std::wstring& uid,
                                  ZELK_TASK_TYPE type = ZELK_TASK_TYPE_BACKUP) {
  _tag_ZELK_TASK_BASE_INFO task{};
  std::wcsncpy(task.uid, uid.c_str(), std::size(task.uid) - 1);
  std::wcsncpy(task.name, L"threads", std::size(task.name) - 1);
  std::wcsncpy(task.displayname, L"threads", std::size(task.displayname) - 1);
  task.type = type;
  return task;
}

class ThreadsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    for (int i = 0; i < 4; ++i)
      dbs_.push_back(std::make_unique<TaskDb>(L"bak" + std::to_wstring(i), false));
    for (int i = 0; i < 2; ++i)
      dbs_.push_back(std::make_unique<TaskDb>(L"syn" + std::to_wstring(i), true));
    for (auto& db : dbs_) {
      if (db->sync) {
        ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(db->uid, ZELK_TASK_TYPE_SYNC)));
        ASSERT_TRUE(NS_ZELK_DB::setSyncTaskInfoInTaskDB(
            db->uid.c_str(), kVersion,
            makeTaskInfo<_tag_ZELK_SYNC_TASK_INFO>({{XR_CLOUD_TYPE_FTP, "src", "n"}},
                                                   {XR_CLOUD_TYPE_DROPBOX, "dst", "m"})));
      } else {
        ASSERT_TRUE(NS_ZELK_DB::addTask(makeTask(db->uid)));
        ASSERT_TRUE(NS_ZELK_DB::setBakTaskInfoInTaskDB(
            db->uid.c_str(), kVersion,
            makeTaskInfo<_tag_ZELK_BACKUP_TASK_INFO>({{XR_CLOUD_TYPE_FTP, "src", "n"}},
                                                     {XR_CLOUD_TYPE_DROPBOX, "dst", "m"})));
      }
    }
  }

  void batchInsert(TaskDb& db) {
    std::shared_lock<Gate> gate(db.gate);
    std::lock_guard<std::mutex> batch(db.batch);
    const wchar_t* uid = db.uid.c_str();
    tally_.check(
        db.sync ? NS_ZELK_DB::beginSyncTaskTransaction(uid) : NS_ZELK_DB::beginTaskTransaction(uid),
        "begin", &db);
    const int first = db.nextId.fetch_add(kBatchRows);
    bool written = true;
    for (int id = first; id < first + kBatchRows; ++id) {
      const std::wstring name = L"f" + std::to_wstring(id);
      const bool ok = db.sync ? NS_ZELK_DB::setSyncFileInfo(
                                    uid, kVersion, *makeSyncFile(id, first, kFileSize, name))
                              : NS_ZELK_DB::setBakFileInfo(
                                    uid, kVersion, *makeBackupFile(id, first, kFileSize, name));
      tally_.check(ok, "insert", &db);
      written = written && ok;
    }
    const bool committed = db.sync ? NS_ZELK_DB::commitSyncTaskTransaction(uid, true)
                                   : NS_ZELK_DB::commitTaskTransaction(uid, true);
    tally_.check(committed, "commit", &db);
    if (written && committed) db.committedRows += kBatchRows;
    ++tally_.batches;
  }

  void pagedRead(TaskDb& db, std::mt19937& random) {
    std::shared_lock<Gate> gate(db.gate);
    const int top = db.nextId.load();
    const int start = static_cast<int>(random() % static_cast<unsigned>(top)) + 1;
    bool ordered = true;
    if (db.sync) {
      std::vector<_tag_ZELK_FILE_INFO_Sync> page;
      tally_.check(NS_ZELK_DB::getSyncFiles(db.uid.c_str(), kPageRows, start, page, kVersion),
                   "getSyncFiles", &db);
      for (std::size_t i = 0; i < page.size(); ++i) {
        ordered = ordered && page[i].id >= start && (i == 0 || page[i - 1].id < page[i].id);
      }
    } else {
      std::vector<_tag_ZELK_FILE_INFO> page;
      tally_.check(NS_ZELK_DB::getBakFiles(db.uid.c_str(), kVersion, kPageRows, start, page),
                   "getBakFiles", &db);
      for (std::size_t i = 0; i < page.size(); ++i) {
        ordered = ordered && page[i].id >= start && (i == 0 || page[i - 1].id < page[i].id);
      }
    }
    tally_.check(ordered, "page order", &db);
    ++tally_.pagedReads;
  }

  void report(TaskDb& db) {
    std::shared_lock<Gate> gate(db.gate);
    const wchar_t* uid = db.uid.c_str();
    int count = 0;
    if (db.sync) {
      tally_.check(NS_ZELK_DB::getSyncFilesNum(uid, count, kVersion), "getSyncFilesNum", &db);
      tally_.check(
          NS_ZELK_DB::getSyncFilesNumByState(uid, ZELK_TASK_STATE_WAITING, count, kVersion),
          "getSyncFilesNumByState", &db);
      _tag_ZELK_WEB_TASK_VERSION_UPDATE_INFO info{};
      tally_.check(NS_ZELK_DB::getSyncTaskVersionInfo(kVersion, uid, ZELK_TASK_TYPE_SYNC, info),
                   "getSyncTaskVersionInfo", &db);
    } else {
      std::int64_t size = 0;
      tally_.check(NS_ZELK_DB::getBakFilesNum(uid, kVersion, count), "getBakFilesNum", &db);
      tally_.check(NS_ZELK_DB::getBakFilesNumByState(uid, kVersion, ZELK_TASK_STATE_SUCCESS, count),
                   "getBakFilesNumByState", &db);
      tally_.check(NS_ZELK_DB::getBakFilesSize(uid, kVersion, size), "getBakFilesSize", &db);
      _tag_ZELK_WEB_TASK_VERSION_UPDATE_INFO info{};
      tally_.check(NS_ZELK_DB::getTaskVersionInfo(kVersion, uid, ZELK_TASK_TYPE_BACKUP, info),
                   "getTaskVersionInfo", &db);
      _tag_ZELK_TASK_FILES_FOLADERS_INFO page;
      tally_.check(NS_ZELK_DB::getTaskFilesFoldersInfo(kVersion, uid, 5, -1, page),
                   "getTaskFilesFoldersInfo", &db);
    }
    ++tally_.reports;
  }

  void stateWrite(TaskDb& db, std::mt19937& random) {
    std::shared_lock<Gate> gate(db.gate);
    const wchar_t* uid = db.uid.c_str();
    const int id = static_cast<int>(random() % static_cast<unsigned>(db.nextId.load())) + 1;
    const std::wstring cloud = L"c" + std::to_wstring(id);
    if (db.sync) {
      tally_.check(NS_ZELK_DB::setSyncFileState(uid, kVersion, id, ZELK_TASK_STATE_SUCCESS, 0),
                   "setSyncFileState", &db);
      tally_.check(NS_ZELK_DB::setSyncFileUidInCloud(uid, kVersion, id, cloud.c_str()),
                   "setSyncFileUidInCloud", &db);
    } else {
      tally_.check(NS_ZELK_DB::setBakFileState(uid, kVersion, id, ZELK_TASK_STATE_SUCCESS, 0),
                   "setBakFileState", &db);
      tally_.check(NS_ZELK_DB::setBakFileUidInCloud(uid, kVersion, id, cloud.c_str()),
                   "setBakFileUidInCloud", &db);
    }
  }

  void close(TaskDb& db) {
    std::unique_lock<Gate> gate(db.gate);
    tally_.check(db.sync ? NS_ZELK_DB::closeSyncTaskDB(db.uid.c_str())
                         : NS_ZELK_DB::closeTaskDB(db.uid.c_str()),
                 "close", &db);
    ++tally_.closes;
  }

  void mainDatabase(int thread, long n, std::mt19937& random) {
    const TaskDb& db = *dbs_[random() % 4];
    ZELK_TASK_STATE state = ZELK_TASK_STATE_NONE;
    tally_.check(NS_ZELK_DB::updateBakTaskState(db.uid.c_str(), 0, ZELK_TASK_STATE_TRANSFERRING),
                 "updateBakTaskState", nullptr);
    tally_.check(NS_ZELK_DB::getBakTaskState(db.uid.c_str(), 0, state), "getBakTaskState", nullptr);
    if (random() % 4 == 0) {
      tally_.check(
          NS_ZELK_DB::addTask(makeTask(L"t" + std::to_wstring(thread) + L"-" + std::to_wstring(n))),
          "addTask", nullptr);
      ++tally_.tasksAdded;
    }
  }

  void run(int thread, std::uint64_t seed, long target) {
    std::mt19937 random(static_cast<std::uint32_t>(seed + static_cast<std::uint64_t>(thread)));
    for (long n = 0; tally_.calls.load() < target; ++n) {
      TaskDb& db = *dbs_[random() % dbs_.size()];
      const unsigned roll = random() % 100;
      if (roll < 25) {
        batchInsert(db);
      } else if (roll < 50) {
        pagedRead(db, random);
      } else if (roll < 70) {
        report(db);
      } else if (roll < 85) {
        stateWrite(db, random);
      } else if (roll < 99) {
        mainDatabase(thread, n, random);
      } else {
        close(db);
      }
    }
  }

  std::vector<std::unique_ptr<TaskDb>> dbs_;
  Tally tally_;
};

long rawCount(const std::string& path, const std::string& table) {
  sqlite3* db = nullptr;
  long count = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "select count(*) from " + table;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      count = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return count;
}

TEST_F(ThreadsTest, EightThreadsOverSixTaskDatabasesLoseNoRow) {
  const long target = envCount("ZELKDB_THREAD_OPS", defaultOps());
  const std::uint64_t seed = reliabilitySeed();
  std::printf("threads: seed %llu (ZELKDB_RELIABILITY_SEED repeats it), %ld calls\n",
              static_cast<unsigned long long>(seed), target);
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t, seed, target] { run(t, seed, target); });
  for (auto& thread : threads) thread.join();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();

  EXPECT_EQ(tally_.failures.load(), 0) << "first failure: " << tally_.firstFailure;
  long rows = 0;
  for (auto& db : dbs_) {
    int count = -1;
    ASSERT_TRUE(db->sync ? NS_ZELK_DB::getSyncFilesNum(db->uid.c_str(), count, kVersion)
                         : NS_ZELK_DB::getBakFilesNum(db->uid.c_str(), kVersion, count));
    EXPECT_EQ(count, db->committedRows.load()) << std::string(db->uid.begin(), db->uid.end());
    rows += count;
  }

  // Durable in the files, too, once the library let go of them.
  shutDownLibrary();
  for (auto& db : dbs_) {
    const std::string uid(db->uid.begin(), db->uid.end());
    const std::string path = db->sync ? syncTaskPath(uid) : backupTaskPath(uid);
    EXPECT_EQ(NS_ZELK_DB::getInstance()->checkDatabaseIntegrity(path.c_str()), 0u) << uid;
    EXPECT_EQ(rawCount(path, "file_1"), db->committedRows.load()) << uid;
  }
  EXPECT_EQ(NS_ZELK_DB::getInstance()->checkDatabaseIntegrity(mainDbPath().c_str()), 0u);
  // Six tasks of the fixture plus those the threads added (a repeated uid
  // updates its row, and uids are unique per thread and step).
  EXPECT_EQ(rawCount(mainDbPath(), "tasks"), 6 + tally_.tasksAdded.load());

  std::ostringstream figures;
  figures << "threads=" << kThreads << " calls=" << tally_.calls.load()
          << " batches=" << tally_.batches.load() << " rows=" << rows
          << " paged_reads=" << tally_.pagedReads.load() << " reports=" << tally_.reports.load()
          << " closes=" << tally_.closes.load() << " tasks_added=" << tally_.tasksAdded.load()
          << " failures=" << tally_.failures.load() << " seed=" << seed << " ms=" << ms;
  printReliabilityLine("threads", figures.str());
}

}  // namespace
}  // namespace zelkdb::testing
