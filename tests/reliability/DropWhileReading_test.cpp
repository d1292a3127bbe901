// Threads that delete versions, the files of versions and the restore table
// of a task while other threads read those same versions, as a scheduler
// pruning old versions does while the user interface shows them. Deleting is
// an ordinary call: it may run beside any other call but a close. A read
// that meets a deleted version answers what its statements answer (false or
// nothing found); it never touches a freed table object. The test's worth
// is in the ASan and TSan runs (tools/test.sh picks the suite up by its
// name); here it also checks that every delete goes through (a drop waits
// for the reads of other threads to leave it a gap) and that a read never
// hands out a record that was not written. The figures line gives each
// call's answers as true/false.
//
// ZELKDB_DROP_ROUNDS sets the rounds of each deleting thread (default 150;
// 30 under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ReliabilitySupport.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "support/BackupTreeFixture.h"
#include "support/LibraryFixture.h"
#include "support/SyncTestRecords.h"
#include "support/VersionsSupport.h"

namespace zelkdb::testing {
namespace {

#ifdef ZELKDB_UNDER_TSAN
constexpr long kDefaultRounds = 30;
#else
constexpr long kDefaultRounds = 150;
#endif
constexpr int kVersions = 3;  // versions 1..3 are deleted and made again
constexpr int kReaders = 4;
// A drop fails while another statement of the same connection is running
// (SQLite answers "table is locked"); the deleting thread tries again.
constexpr int kDropAttempts = 500;
// Ids of the rows that populate() writes into every version.
const std::set<int> kFileIds = {10, 11, 12, 13, 14, 15, 16, 17};
const std::set<int> kRestoreIds = {101, 102, 103};

// One named call and how it answered.
struct Op {
  std::string name;
  std::function<bool(int version)> call;
  std::atomic<long> succeeded{0};
  std::atomic<long> failed{0};

  Op(std::string n, std::function<bool(int)> c) : name(std::move(n)), call(std::move(c)) {}
  bool run(int version) {
    const bool ok = call(version);
    ++(ok ? succeeded : failed);
    return ok;
  }
};

using Ops = std::vector<std::unique_ptr<Op>>;

void add(Ops& ops, std::string name, std::function<bool(int)> call) {
  ops.push_back(std::make_unique<Op>(std::move(name), std::move(call)));
}

// What one kind of task (backup or sync) brings to the run.
struct Scenario {
  std::string path;                           // the task database file
  std::function<bool(int version)> populate;  // the version's row and items
  std::function<bool()> populateRestore;      // rows of the restore table
  Ops versionDeletes;                         // take a version number
  Ops restoreDeletes;                         // the restore table
  Ops reads;                                  // take a version number
  // Reads whose answers are checked: a record that came back must be one of
  // the rows written (never a row of freed or foreign memory).
  std::atomic<long> strayRecords{0};
};

// The task row that the task-info reads fill their records from.
bool addTaskRow(const wchar_t* uid, ZELK_TASK_TYPE type) {
  _tag_ZELK_TASK_BASE_INFO task{};
  std::wcsncpy(task.uid, uid, std::size(task.uid) - 1);
  std::wcsncpy(task.name, L"drops", std::size(task.name) - 1);
  task.type = type;
  return NS_ZELK_DB::addTask(task);
}

class DropWhileReadingThreadsTest : public LibraryTest {
 protected:
  // Drops `op` on `version` until it goes through; false when it never did.
  static bool dropUntilDone(Op& op, int version) {
    for (int attempt = 0; attempt < kDropAttempts; ++attempt) {
      if (op.run(version)) return true;
      std::this_thread::yield();
    }
    return false;
  }

  void run(Scenario& s) {
    for (int v = 1; v <= kVersions; ++v) ASSERT_TRUE(s.populate(v)) << v;
    ASSERT_TRUE(s.populateRestore());
    const long rounds = envCount("ZELKDB_DROP_ROUNDS", kDefaultRounds);
    std::atomic<int> deletersLeft{2};
    std::atomic<long> neverDropped{0};
    std::vector<std::thread> threads;
    // Versions: delete one (in turn by each delete call), then write it again.
    threads.emplace_back([&] {
      for (long r = 0; r < rounds; ++r) {
        const int version = 1 + static_cast<int>(r % kVersions);
        Op& op = *s.versionDeletes[static_cast<std::size_t>(r) % s.versionDeletes.size()];
        if (!dropUntilDone(op, version)) ++neverDropped;
        (void)s.populate(version);
      }
      --deletersLeft;
    });
    // The restore table: dropped, then filled again.
    threads.emplace_back([&] {
      for (long r = 0; r < rounds; ++r) {
        Op& op = *s.restoreDeletes[static_cast<std::size_t>(r) % s.restoreDeletes.size()];
        if (!dropUntilDone(op, 0)) ++neverDropped;
        (void)s.populateRestore();
      }
      --deletersLeft;
    });
    const std::uint64_t seed = reliabilitySeed();
    for (int t = 0; t < kReaders; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 random(static_cast<std::uint32_t>(seed + static_cast<std::uint64_t>(t)));
        while (deletersLeft.load() > 0) {
          Op& op = *s.reads[random() % s.reads.size()];
          (void)op.run(1 + static_cast<int>(random() % kVersions));
        }
      });
    }
    for (auto& thread : threads) thread.join();

    std::ostringstream figures;
    figures << "seed=" << seed << " rounds=" << rounds;
    for (const Ops* ops : {&s.versionDeletes, &s.restoreDeletes, &s.reads}) {
      for (const auto& op : *ops) {
        figures << " " << op->name << "=" << op->succeeded.load() << "/" << op->failed.load();
      }
    }
    printReliabilityLine("drops_while_reading", figures.str());

    EXPECT_EQ(neverDropped.load(), 0);
    EXPECT_EQ(s.strayRecords.load(), 0);
    for (const Ops* ops : {&s.versionDeletes, &s.restoreDeletes}) {
      for (const auto& op : *ops) EXPECT_GT(op->succeeded.load(), 0) << op->name;
    }
    for (const auto& op : s.reads) {
      EXPECT_GT(op->succeeded.load() + op->failed.load(), 0) << op->name;
    }
    // Alone, every delete goes through at the first attempt.
    for (int v = 1; v <= kVersions; ++v) {
      for (const auto& op : s.versionDeletes) EXPECT_TRUE(op->call(v)) << op->name << " " << v;
    }
    for (const auto& op : s.restoreDeletes) EXPECT_TRUE(op->call(0)) << op->name;
    EXPECT_EQ(NS_ZELK_DB::getInstance()->checkDatabaseIntegrity(s.path.c_str()), 0u);
  }

  // Counts the records of a read that are not among `ids`.
  template <class Records>
  static void checkIds(const Records& records, const std::set<int>& ids,
                       std::atomic<long>& stray) {
    for (const auto& record : records) {
      if (ids.count(record.id) == 0) ++stray;
    }
  }
};

TEST_F(DropWhileReadingThreadsTest, BackupVersionsAndRestoreFilesDeletedWhileRead) {
  static constexpr const wchar_t* kUid = L"dropBak";
  ASSERT_TRUE(addTaskRow(kUid, ZELK_TASK_TYPE_BACKUP));
  Scenario s;
  s.path = backupTaskPath("dropBak");
  s.populate = [](int v) {
    const bool row = NS_ZELK_DB::setBakTaskInfoInTaskDB(
        kUid, v,
        makeTaskInfo<_tag_ZELK_BACKUP_TASK_INFO>({{XR_CLOUD_TYPE_FTP, "src", "n"}},
                                                 {XR_CLOUD_TYPE_DROPBOX, "dst", "m"}));
    return writeBackupTree("dropBak", v) && row;
  };
  s.populateRestore = [] {
    bool ok = true;
    for (int id : kRestoreIds) {
      ok = NS_ZELK_DB::setRestoreFileInfo(kUid, 0, *makeBackupFile(id, 1, 10, L"r")) && ok;
    }
    return NS_ZELK_DB::saveVersionToRestoreFolder(kUid, 1) && ok;
  };
  add(s.versionDeletes, "delBakVersion", [](int v) { return NS_ZELK_DB::delBakVersion(kUid, v); });
  add(s.versionDeletes, "delBakFileInfos",
      [](int v) { return NS_ZELK_DB::delBakFileInfos(kUid, v); });
  add(s.versionDeletes, "delBaskuupFiles",
      [](int v) { return NS_ZELK_DB::delBaskuupFiles(kUid, v); });
  add(s.restoreDeletes, "delRestoreFiles",
      [](int) { return NS_ZELK_DB::delRestoreFiles(kUid, 0); });
  std::atomic<long>& stray = s.strayRecords;
  add(s.reads, "getLastFileErrCode", [](int v) {
    std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO> errors;
    return NS_ZELK_DB::getLastFileErrCode(kUid, v, errors);
  });
  add(s.reads, "getLastFileErrCode(0)", [](int) {
    std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO> errors;
    return NS_ZELK_DB::getLastFileErrCode(kUid, 0, errors);
  });
  add(s.reads, "getLastFolderErrCode", [](int v) {
    std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO> errors;
    return NS_ZELK_DB::getLastFolderErrCode(kUid, v, errors);
  });
  add(s.reads, "getBakFiles", [&stray](int v) {
    std::vector<_tag_ZELK_FILE_INFO> files;
    const bool ok = NS_ZELK_DB::getBakFiles(kUid, v, 50, 0, files);
    checkIds(files, kFileIds, stray);
    return ok;
  });
  add(s.reads, "getFileFullPath", [](int v) {
    std::string path;
    std::string top;
    return NS_ZELK_DB::getFileFullPath(kUid, v, "f-a", path, top);
  });
  add(s.reads, "getFileOrFloderFullPathById", [](int v) {
    std::string path;
    std::string top;
    return NS_ZELK_DB::getFileOrFloderFullPathById(kUid, v, 10, path, top);
  });
  add(s.reads, "getFloderFullPathById", [](int v) {
    std::string path;
    return NS_ZELK_DB::getFloderFullPathById(kUid, v, 3, path);
  });
  add(s.reads, "getBakFileByFullPath", [](int v) {
    auto file = std::make_unique<_tag_ZELK_FILE_INFO>();
    auto folder = std::make_unique<_tag_ZELK_FOLDER_INFO>();
    return NS_ZELK_DB::getBakFileByFullPath(kUid, v, L"Top/Docs/Bob's/a.txt", *file, *folder);
  });
  add(s.reads, "getRestoreFiles", [&stray](int) {
    std::vector<_tag_ZELK_FILE_INFO> files;
    const bool ok = NS_ZELK_DB::getRestoreFiles(kUid, 0, 50, 0, files);
    checkIds(files, kRestoreIds, stray);
    return ok;
  });
  add(s.reads, "getBakTaskInfo", [](int v) {
    _tag_ZELK_BACKUP_TASK_INFO info{};
    return NS_ZELK_DB::getBakTaskInfo(kUid, v, info);
  });
  run(s);
}

TEST_F(DropWhileReadingThreadsTest, SyncVersionsAndRestoreFilesDeletedWhileRead) {
  static constexpr const wchar_t* kUid = L"dropSyn";
  ASSERT_TRUE(addTaskRow(kUid, ZELK_TASK_TYPE_SYNC));
  Scenario s;
  s.path = syncTaskPath("dropSyn");
  s.populate = [](int v) {
    bool ok = NS_ZELK_DB::setSyncTaskInfoInTaskDB(
        kUid, v,
        makeTaskInfo<_tag_ZELK_SYNC_TASK_INFO>({{XR_CLOUD_TYPE_FTP, "src", "n"}},
                                               {XR_CLOUD_TYPE_DROPBOX, "dst", "m"}));
    // Folders 1 > 2 > 3; files 10..17 spread over them.
    ok = NS_ZELK_DB::setSyncItemFolderInfo(kUid, syncFolder(1, -1, L"Top", L"t-1", L"/Top"), v) &&
         ok;
    ok = NS_ZELK_DB::setSyncItemFolderInfo(kUid, syncFolder(2, 1, L"Docs", L"t-2", L"/Top/Docs"),
                                           v) &&
         ok;
    ok = NS_ZELK_DB::setSyncItemFolderInfo(
             kUid, syncFolder(3, 2, L"Deep", L"t-3", L"/Top/Docs/Deep"), v) &&
         ok;
    for (int id : kFileIds) {
      _tag_ZELK_FILE_INFO_Sync file = syncFile(id, 1 + id % 3, L"f" + std::to_wstring(id),
                                               ZELK_TASK_STATE_WAITING, ZELK_ITEM_TYPE_FILE, 10);
      setWide(file.tNode, L"n" + std::to_wstring(id));
      ok = NS_ZELK_DB::setSyncFileInfo(kUid, v, file) && ok;
    }
    return ok;
  };
  s.populateRestore = [] {
    bool ok = true;
    for (int id : kRestoreIds) {
      ok = NS_ZELK_DB::setSyncRestoreFileInfo(kUid, 0, syncFile(id, 1, L"r")) && ok;
    }
    return NS_ZELK_DB::saveSyncVersionToRestoreFolder(kUid, 1) && ok;
  };
  add(s.versionDeletes, "delSyncVersion",
      [](int v) { return NS_ZELK_DB::delSyncVersion(kUid, v); });
  add(s.versionDeletes, "delSyncFileInfos",
      [](int v) { return NS_ZELK_DB::delSyncFileInfos(kUid, v); });
  add(s.restoreDeletes, "delSyncRestoreFiles",
      [](int) { return NS_ZELK_DB::delSyncRestoreFiles(kUid, 0); });
  std::atomic<long>& stray = s.strayRecords;
  add(s.reads, "getSyncLastFileErrCode", [](int v) {
    std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO> errors;
    return NS_ZELK_DB::getSyncLastFileErrCode(kUid, v, errors);
  });
  add(s.reads, "getSyncFiles", [&stray](int v) {
    std::vector<_tag_ZELK_FILE_INFO_Sync> files;
    const bool ok = NS_ZELK_DB::getSyncFiles(kUid, 50, 0, files, v);
    checkIds(files, kFileIds, stray);
    return ok;
  });
  add(s.reads, "getSyncFilesByTnode", [&stray](int v) {
    std::vector<_tag_ZELK_FILE_INFO_Sync> files;
    const bool ok = NS_ZELK_DB::getSyncFilesByTnode(kUid, "n12", files, v);
    checkIds(files, kFileIds, stray);
    return ok;
  });
  add(s.reads, "getSyncFileOrFloderFullPathById", [](int v) {
    std::string path;
    std::string top;
    return NS_ZELK_DB::getSyncFileOrFloderFullPathById(kUid, v, 12, path, top);
  });
  add(s.reads, "getSyncFloderFullPathById", [](int v) {
    std::string path;
    return NS_ZELK_DB::getSyncFloderFullPathById(kUid, v, 3, path);
  });
  add(s.reads, "getSyncRestoreFiles", [&stray](int) {
    std::vector<_tag_ZELK_FILE_INFO_Sync> files;
    const bool ok = NS_ZELK_DB::getSyncRestoreFiles(kUid, 0, 50, 0, files);
    checkIds(files, kRestoreIds, stray);
    return ok;
  });
  add(s.reads, "getSyncTaskInfo", [](int v) {
    _tag_ZELK_SYNC_TASK_INFO info{};
    return NS_ZELK_DB::getSyncTaskInfo(kUid, v, info);
  });
  run(s);
}

}  // namespace
}  // namespace zelkdb::testing
