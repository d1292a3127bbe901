// A writer killed at random moments never costs a committed row.
//
// A child process runs the transfer engine's loop on one backup version:
// files are inserted in task transactions of 200 rows (each file carries its
// batch number in bfid), batches are taken with getBakFilesNeedTrans, states
// and cloud ids are written, and the version's stage and progress record are
// updated. The test kills it with SIGKILL after a random delay (seeded; the
// seed is printed), then a fresh child starts the library on the same folder
// and checks: every database file passes checkDatabaseIntegrity, no file was
// set aside, every present batch is complete, every batch the writer reported
// committed is present and at most the one batch in flight besides, every
// finished file has its cloud id, and the crash-recovery exports put the
// version back into a state from which the next writer carries on. A last,
// unkilled writer finishes the run.
//
// The writer reports a batch only after commitTaskTransaction returned true,
// so a kill between the commit and the report leaves a batch present but not
// reported: the check accepts it as the batch in flight and then records it as
// committed, so that later checks stay exact.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WorkerMain.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/sqlite/TableRebuild.h"
#include "support/LibraryFixture.h"
#include "support/OlderFilesTables.h"
#include "support/TempDir.h"
#include "support/VersionsSupport.h"

namespace zelkdb::testing {
namespace {

namespace fs = std::filesystem;

// The task of the current round. Each round of kills works on a task database
// of its own, so that the files stay small in the long mode; the children see
// the value the test set before it forked them.
std::string gRoundUid = "killedwriter0";
std::wstring gRoundUidWide = L"killedwriter0";
const wchar_t* roundUid() { return gRoundUidWide.c_str(); }
constexpr int kVersion = 1;
constexpr int kBatchRows = 200;
constexpr std::int64_t kFileSize = 1000;
// The kill series never runs out of batches to insert.
constexpr int kEndlessBatches = 1000000;

// Exit codes of the children: the step that failed.
enum ChildExit : int {
  kExitOk = 0,
  kExitStartup = 10,
  kExitSetup = 11,
  kExitCount = 12,
  kExitInsert = 13,
  kExitCommit = 14,
  kExitNeedTrans = 15,
  kExitState = 16,
  kExitStage = 17,
  kExitReport = 18,
  kExitCheck = 20,
};

int firstId(int batch) { return batch * kBatchRows + 1; }
std::wstring cloudId(int id) { return L"c" + std::to_wstring(id); }

// The committed-batch report: one decimal line per batch.
bool appendReport(const std::string& path, int batch) {
  return appendLine(path, std::to_string(batch));
}

std::set<int> readReport(const std::string& path) {
  std::set<int> batches;
  for (const std::string& line : readLines(path)) batches.insert(std::atoi(line.c_str()));
  return batches;
}

// Closes the task database without compacting it: a clean child leaves the
// file as the library keeps it between calls.
int leave(int code) {
  std::wstring uid = gRoundUidWide;
  NS_ZELK_DB::getInstance()->closeTaskDB2(uid.data());
  return code;
}

// ---- the children -------------------------------------------------------------

int setupChild(const std::string& folder) {
  if (!startLibraryInChild(folder)) return kExitStartup;
  _tag_ZELK_TASK_BASE_INFO task{};
  std::wcsncpy(task.uid, roundUid(), std::size(task.uid) - 1);
  std::wcsncpy(task.name, L"killed writer", std::size(task.name) - 1);
  std::wcsncpy(task.displayname, L"killed writer", std::size(task.displayname) - 1);
  task.type = ZELK_TASK_TYPE_BACKUP;
  if (!NS_ZELK_DB::addTask(task)) return leave(kExitSetup);
  const auto info = makeTaskInfo<_tag_ZELK_BACKUP_TASK_INFO>({{XR_CLOUD_TYPE_FTP, "src", "n"}},
                                                             {XR_CLOUD_TYPE_DROPBOX, "dst", "m"});
  if (!NS_ZELK_DB::setBakTaskInfoInTaskDB(roundUid(), kVersion, info)) return leave(kExitSetup);
  return leave(NS_ZELK_DB::updateBakTaskStage(roundUid(), kVersion, ZELK_TASKTRANS_STAGE_PARSE, 0)
                   ? kExitOk
                   : kExitStage);
}

bool insertBatch(int batch) {
  if (!NS_ZELK_DB::beginTaskTransaction(roundUid())) return false;
  for (int i = 0; i < kBatchRows; ++i) {
    const int id = firstId(batch) + i;
    auto file = makeBackupFile(id, batch, kFileSize, L"file-" + std::to_wstring(id));
    if (!NS_ZELK_DB::setBakFileInfo(roundUid(), kVersion, *file)) {
      (void)NS_ZELK_DB::commitTaskTransaction(roundUid(), true);
      return false;
    }
  }
  return true;
}

// The transfer engine's loop: insert the next batch until `batches` exist,
// transfer what getBakFilesNeedTrans hands out, and mark the version done
// when nothing is left.
// Says "ready" once the library is started and the task database open.
int writerChild(int fd, const std::string& folder, const std::string& reportPath, int batches) {
  if (!startLibraryInChild(folder)) return kExitStartup;
  int rows = 0;
  if (!NS_ZELK_DB::getBakFilesNum(roundUid(), kVersion, rows)) return leave(kExitCount);
  childSay(fd, "ready");
  int next = rows / kBatchRows;
  if (!NS_ZELK_DB::updateBakTaskStage(roundUid(), kVersion, ZELK_TASKTRANS_STAGE_INIT, 0)) {
    return leave(kExitStage);
  }
  std::vector<_tag_ZELK_FILE_INFO> waiting, current, retry;
  for (;;) {
    bool inserted = false;
    if (next < batches) {
      if (!insertBatch(next)) return leave(kExitInsert);
      if (!NS_ZELK_DB::commitTaskTransaction(roundUid(), true)) return leave(kExitCommit);
      if (!appendReport(reportPath, next)) return leave(kExitReport);
      ++next;
      inserted = true;
    }
    waiting.clear();
    current.clear();
    retry.clear();
    if (!NS_ZELK_DB::getBakFilesNeedTrans(roundUid(), kVersion, kBatchRows, 0, waiting, current,
                                          retry, "")) {
      return leave(kExitNeedTrans);
    }
    std::vector<int> ids;
    for (const auto* list : {&current, &retry, &waiting}) {
      for (const auto& f : *list) {
        if (ids.size() < static_cast<std::size_t>(kBatchRows)) ids.push_back(f.id);
      }
    }
    if (ids.empty() && !inserted) {
      int done = 0;
      const bool finished =
          NS_ZELK_DB::getBakFilesNumByState(roundUid(), kVersion, ZELK_TASK_STATE_SUCCESS, done) &&
          NS_ZELK_DB::updateVersionSuccessFileInfo(roundUid(), kVersion, done, done * kFileSize,
                                                   done, done * kFileSize, false) &&
          NS_ZELK_DB::updateBakTaskStage(roundUid(), kVersion, ZELK_TASKTRANS_STAGE_SUCCESS, 0);
      return leave(finished ? kExitOk : kExitStage);
    }
    // The engine marks a batch as under way one file at a time, then records
    // each outcome with its cloud id in one transaction.
    for (int id : ids) {
      if (!NS_ZELK_DB::setBakFileState(roundUid(), kVersion, id, ZELK_TASK_STATE_TRANSFERRING, 0)) {
        return leave(kExitState);
      }
    }
    if (!NS_ZELK_DB::beginTaskTransaction(roundUid())) return leave(kExitState);
    for (int id : ids) {
      const std::wstring cloud = cloudId(id);
      if (!NS_ZELK_DB::setBakFileUidInCloud(roundUid(), kVersion, id, cloud.c_str()) ||
          !NS_ZELK_DB::setBakFileState(roundUid(), kVersion, id, ZELK_TASK_STATE_SUCCESS, 0)) {
        (void)NS_ZELK_DB::commitTaskTransaction(roundUid(), true);
        return leave(kExitState);
      }
    }
    if (!NS_ZELK_DB::commitTaskTransaction(roundUid(), true)) return leave(kExitCommit);
    int done = 0;
    if (!NS_ZELK_DB::getBakFilesNumByState(roundUid(), kVersion, ZELK_TASK_STATE_SUCCESS, done) ||
        !NS_ZELK_DB::updateVersionSuccessFileInfo(roundUid(), kVersion, done, done * kFileSize,
                                                  next * kBatchRows, next * kBatchRows * kFileSize,
                                                  false)) {
      return leave(kExitStage);
    }
  }
}

// What one check found.
struct Findings {
  int batches = 0;          // batches present
  int rows = 0;             // rows present
  int unreported = 0;       // present batches the writer had not reported yet
  int transferring = 0;     // files found under way (before the correction)
  int succeeded = 0;        // files done
  bool hotJournal = false;  // a rollback journal was left behind
};

// Reads the stored rows with a connection of its own (stored form: status
// numbers and texts as kept).
bool readRows(const std::string& path, std::map<int, std::pair<int, int>>* statusBatch,
              std::map<int, std::string>* tNodes, std::string* error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    *error = "cannot open " + path;
    sqlite3_close(db);
    return false;
  }
  sqlite3_stmt* stmt = nullptr;
  const std::string sql =
      "select id,bfid,status,tNode from file_" + std::to_string(kVersion) + " ORDER BY id";
  bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK;
  int rc = SQLITE_DONE;
  while (ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const int id = sqlite3_column_int(stmt, 0);
    (*statusBatch)[id] = {sqlite3_column_int(stmt, 2), sqlite3_column_int(stmt, 1)};
    const unsigned char* text = sqlite3_column_text(stmt, 3);
    (*tNodes)[id] = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  }
  if (!ok || rc != SQLITE_DONE) *error = std::string("reading rows: ") + sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return error->empty();
}

// Stored status numbers of the files table.
constexpr int kStoredWaiting = 0;
constexpr int kStoredCurrent = 1;
constexpr int kStoredDone = 2;
constexpr int kStoredRetry = 4;

// The check after a kill, in a fresh process. Writes "rows batches unreported
// transferring succeeded hotjournal" on success, else the first fault found.
int checkChild(int fd, const std::string& dir, const std::string& folder,
               const std::string& reportPath, bool expectFinished, int expectBatches) {
  auto fail = [fd](const std::string& why) {
    childSay(fd, why);
    return kExitCheck;
  };
  const std::string taskPath = folder + gRoundUid + ".db";
  Findings found;
  found.hotJournal = fs::exists(taskPath + "-journal");
  // Every file is checked before the library opens anything (and so before
  // SQLite rolls a hot journal back).
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find(".corrupt-") != std::string::npos) return fail("set aside: " + name);
    if (it->path().extension() == ".db") {
      const unsigned int code =
          NS_ZELK_DB::getInstance()->checkDatabaseIntegrity(it->path().string().c_str());
      if (code != 0) return fail("integrity " + std::to_string(code) + ": " + name);
    }
  }
  if (!fs::exists(taskPath) || !fs::exists(folder + "ZELKDB.db")) {
    return fail("a database file is missing");
  }
  if (!startLibraryInChild(folder)) return fail("startup failed");

  // The library's own view first: this also rolls a hot journal back.
  int libraryRows = -1;
  if (!NS_ZELK_DB::getBakFilesNum(roundUid(), kVersion, libraryRows)) return fail("getBakFilesNum");

  std::map<int, std::pair<int, int>> rows;  // id -> (stored status, batch)
  std::map<int, std::string> tNodes;
  std::string error;
  if (!readRows(taskPath, &rows, &tNodes, &error)) return fail(error);
  if (static_cast<int>(rows.size()) != libraryRows) {
    return fail("library counts " + std::to_string(libraryRows) + " rows, file holds " +
                std::to_string(rows.size()));
  }
  std::map<int, int> perBatch;
  for (const auto& [id, statusBatch] : rows) {
    const auto [status, batch] = statusBatch;
    if ((id - 1) / kBatchRows != batch)
      return fail("row " + std::to_string(id) + " in batch " + std::to_string(batch));
    ++perBatch[batch];
    if (status == kStoredCurrent) ++found.transferring;
    if (status == kStoredDone) {
      ++found.succeeded;
      if (tNodes[id] != "c" + std::to_string(id)) {
        return fail("file " + std::to_string(id) + " done without its cloud id");
      }
    } else if (status != kStoredWaiting && status != kStoredCurrent && status != kStoredRetry) {
      return fail("file " + std::to_string(id) + " in stored status " + std::to_string(status));
    }
  }
  int expectedBatch = 0;
  for (const auto& [batch, count] : perBatch) {
    if (batch != expectedBatch++) return fail("batch " + std::to_string(batch) + " out of order");
    if (count != kBatchRows) {
      return fail("batch " + std::to_string(batch) + " holds " + std::to_string(count) + " rows");
    }
  }
  found.batches = static_cast<int>(perBatch.size());
  found.rows = static_cast<int>(rows.size());

  const std::set<int> reported = readReport(reportPath);
  for (int batch : reported) {
    if (!perBatch.count(batch)) return fail("committed batch " + std::to_string(batch) + " lost");
  }
  const int inFlight = reported.empty() ? 0 : *reported.rbegin() + 1;
  for (const auto& [batch, count] : perBatch) {
    if (reported.count(batch)) continue;
    if (batch != inFlight) {
      return fail("batch " + std::to_string(batch) + " present, never committed");
    }
    // Committed, killed before its report: from now on it counts as committed.
    ++found.unreported;
    if (!appendReport(reportPath, batch)) return fail("cannot write the report");
  }

  if (expectFinished) {
    ZELK_TASKTRANS_STAGE stage = ZELK_TASKTRANS_STAGE_NONE;
    if (!NS_ZELK_DB::getBakTaskStage(roundUid(), kVersion, stage) ||
        stage != ZELK_TASKTRANS_STAGE_SUCCESS) {
      return fail("the finished version's stage is " + std::to_string(stage));
    }
    if (found.batches != expectBatches || found.succeeded != found.rows) {
      return fail("finished with " + std::to_string(found.batches) + " batches, " +
                  std::to_string(found.succeeded) + " of " + std::to_string(found.rows) +
                  " files done");
    }
  } else {
    // What the client does after a crash of the engine.
    if (NS_ZELK_DB::setErrorStateWhenZELKCrashed(roundUid(), ZELK_TASK_TYPE_BACKUP, kVersion,
                                                 ZELK_TASKTRANS_STAGE_INIT,
                                                 ZELK_TASK_STATE_FAILED) != 0) {
      return fail("setErrorStateWhenZELKCrashed failed");
    }
    if (!NS_ZELK_DB::correctBakFilesState(roundUid(), kVersion))
      return fail("correctBakFilesState");
    int left = -1;
    if (!NS_ZELK_DB::getBakFilesNumByState(roundUid(), kVersion, ZELK_TASK_STATE_TRANSFERRING,
                                           left) ||
        left != 0) {
      return fail(std::to_string(left) + " files still under way after the correction");
    }
  }
  std::ostringstream out;
  out << found.rows << ' ' << found.batches << ' ' << found.unreported << ' ' << found.transferring
      << ' ' << found.succeeded << ' ' << (found.hotJournal ? 1 : 0);
  childSay(fd, out.str());
  return leave(kExitOk);
}

Findings parseFindings(const std::string& text) {
  Findings f;
  int hot = 0;
  std::istringstream in(text);
  in >> f.rows >> f.batches >> f.unreported >> f.transferring >> f.succeeded >> hot;
  f.hotJournal = hot != 0;
  return f;
}

// ---- the test -------------------------------------------------------------------

// Kills per round: each round's task database holds at most a few hundred
// batches.
constexpr int kKillsPerRound = 50;

TEST(KilledWriterTest, KillsNeverLoseACommittedBatchAndTheRunFinishes) {
  TempDir dir;
  const std::string folder = dir.path() + "/db/";
  const int kills =
      static_cast<int>(envCount("ZELKDB_KILLED_WRITER_KILLS", reliabilityLongMode() ? 1000 : 50));
  const std::uint64_t seed = reliabilitySeed();
  std::mt19937_64 random(seed);
  std::printf("killed writer: seed %llu (ZELKDB_RELIABILITY_SEED=%llu repeats this run)\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));

  const auto started = std::chrono::steady_clock::now();
  int unreported = 0, hotJournals = 0, underWay = 0, rounds = 0;
  long batchesTotal = 0, rowsTotal = 0;
  for (int killed = 0; killed < kills; ++rounds) {
    gRoundUid = "killedwriter" + std::to_string(rounds);
    gRoundUidWide.assign(gRoundUid.begin(), gRoundUid.end());
    const std::string reportPath = dir.file(gRoundUid + ".committed");
    auto setup = runInChild([&](int) { return setupChild(folder); }, 60000);
    ASSERT_TRUE(setup.exited && setup.exitCode == kExitOk) << describe(setup);

    Findings last;
    for (int inRound = 0; inRound < kKillsPerRound && killed < kills; ++inRound, ++killed) {
      // One kill in five counts from the fork, so that it may land while the
      // library starts and opens its files; the others count from the
      // writer's "ready" and land in its loop, mostly within its first
      // batches, sometimes later so that the transfer steps are hit as well.
      const bool fromFork = random() % 5 == 0;
      const int delayMs =
          (random() % 10 == 0) ? static_cast<int>(random() % 400) : static_cast<int>(random() % 60);
      auto writer = ChildProcess::start(
          [&](int fd) { return writerChild(fd, folder, reportPath, kEndlessBatches); });
      ASSERT_NE(writer, nullptr);
      if (!fromFork) (void)writer->waitForOutput("ready", 60000);
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      writer->kill();
      const auto outcome = writer->wait(60000);
      // A writer that left by itself before the kill must have failed.
      ASSERT_FALSE(outcome.exited)
          << "kill " << killed << ", seed " << seed << ": writer " << describe(outcome);
      auto check = runInChild(
          [&](int fd) { return checkChild(fd, dir.path(), folder, reportPath, false, 0); }, 120000);
      ASSERT_TRUE(check.exited && check.exitCode == kExitOk)
          << "kill " << killed << " after " << delayMs << " ms from "
          << (fromFork ? "the fork" : "ready") << ", seed " << seed << ": " << describe(check);
      last = parseFindings(check.output);
      unreported += last.unreported;
      hotJournals += last.hotJournal ? 1 : 0;
      underWay += last.transferring > 0 ? 1 : 0;
    }

    // One more writer, not killed, finishes the round's run: three more
    // batches.
    const int batches = last.batches + 3;
    auto final =
        runInChild([&](int fd) { return writerChild(fd, folder, reportPath, batches); }, 600000);
    ASSERT_TRUE(final.exited && final.exitCode == kExitOk) << "final writer: " << describe(final);
    auto check = runInChild(
        [&](int fd) { return checkChild(fd, dir.path(), folder, reportPath, true, batches); },
        120000);
    ASSERT_TRUE(check.exited && check.exitCode == kExitOk) << "after the run: " << describe(check);
    const Findings done = parseFindings(check.output);
    EXPECT_EQ(readReport(reportPath).size(), static_cast<std::size_t>(batches));
    batchesTotal += done.batches;
    rowsTotal += done.rows;
  }

  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
          .count();
  std::ostringstream figures;
  figures << "kills=" << kills << " rounds=" << rounds << " seed=" << seed
          << " batches=" << batchesTotal << " rows=" << rowsTotal
          << " committed_unreported=" << unreported << " hot_journals=" << hotJournals
          << " kills_with_files_under_way=" << underWay << " lost_rows=0 seconds=" << seconds;
  printReliabilityLine("killed_writer", figures.str());
}


// ---- a rebuild of an older files table, killed -----------------------------------

// Rows of the older table in the killed-rebuild test: enough that the copy
// is real work, few enough for a quick test.
constexpr int kOlderRows = 20000;

struct OlderTask {
  const char* uid;
  bool sync;
};

// The task file of `task` in `folder` as an older release left it: version
// 1's files table with sNode and tNode declared integer and kOlderRows rows
// whose identifiers ("001", "002", ...) it stored as numbers.
bool writeOlderTaskFile(const std::string& path, bool sync) {
  fs::create_directories(fs::path(path).parent_path());
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, ("BEGIN;" + olderFilesTableSql("file_1", sync)).c_str(), nullptr,
                         nullptr, nullptr) == SQLITE_OK;
  for (int id = 1; ok && id <= kOlderRows; ++id) {
    char node[16];
    std::snprintf(node, sizeof node, "%03d", id);
    ok = insertOlderRow(db, "file_1", sync, id, node, id % 5);
  }
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// What the parent checks in the file, with a connection of its own.
struct OlderTableState {
  std::string integrity;
  std::string nodeTypes;
  std::vector<std::string> rows;
  int otherTables = 0;  // tables besides file_1 whose name starts with it
};

OlderTableState readOlderTable(const std::string& path) {
  OlderTableState state;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return state;
  auto cell = [db](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return out;
  };
  state.integrity = cell("PRAGMA integrity_check");
  state.nodeTypes = cell(
      "select group_concat(lower(type), ',') from pragma_table_info('file_1') where name in "
      "('sNode','tNode')");
  state.otherTables = std::atoi(
      cell("select count(*) from sqlite_master where type='table' and name like 'file\\_1_%' "
           "escape '\\'")
          .c_str());
  state.rows = storedRows(db, "file_1");
  sqlite3_close(db);
  return state;
}

// Opens the version's files table through the exports, which rebuilds an
// older one.
bool openVersionTables(const OlderTask& task) {
  const std::wstring uid(task.uid, task.uid + std::strlen(task.uid));
  int count = 0;
  return task.sync ? NS_ZELK_DB::getSyncFilesNumByState(uid.c_str(), ZELK_TASK_STATE_WAITING,
                                                        count, kVersion)
                   : NS_ZELK_DB::getBakFilesNum(uid.c_str(), kVersion, count);
}

// A process killed in the middle of the rebuild (the old table dropped, the
// new one not yet renamed, inside the rebuild's transaction) leaves the old
// table whole: the file passes its integrity check and holds the old table
// with every row as it was; the next open rebuilds it.
TEST(KilledWriterTest, ARebuildKilledHalfwayLeavesTheOlderTableWhole) {
  static const OlderTask kTasks[] = {{"olderbackup", false}, {"oldersync", true}};
  for (const OlderTask& task : kTasks) {
    SCOPED_TRACE(task.uid);
    TempDir dir;
    const std::string folder = dir.path() + "/db/";
    const std::string path = task.sync ? folder + "syncTaskDB/" + task.uid + ".db"
                                       : folder + task.uid + ".db";
    ASSERT_TRUE(writeOlderTaskFile(path, task.sync));
    const OlderTableState written = readOlderTable(path);
    ASSERT_EQ(written.rows.size(), static_cast<std::size_t>(kOlderRows));
    ASSERT_EQ(written.nodeTypes, "integer,integer");

    auto rebuilder = ChildProcess::start([&](int) {
      if (!startLibraryInChild(folder)) return static_cast<int>(kExitStartup);
      setRebuildHookForTesting([](const std::string&) { stopForParent(); });
      return static_cast<int>(openVersionTables(task) ? kExitOk : kExitCount);
    });
    ASSERT_NE(rebuilder, nullptr);
    const bool stopped = rebuilder->waitStopped(120000);
    rebuilder->kill();
    const auto killed = rebuilder->wait(60000);
    ASSERT_TRUE(stopped) << "the rebuild did not reach its kill point: " << describe(killed);

    const OlderTableState left = readOlderTable(path);
    EXPECT_EQ(left.integrity, "ok");
    EXPECT_EQ(left.nodeTypes, "integer,integer");
    EXPECT_EQ(left.otherTables, 0);
    EXPECT_EQ(left.rows, written.rows);

    const auto reopened = runInChild(
        [&](int) {
          if (!startLibraryInChild(folder)) return static_cast<int>(kExitStartup);
          return static_cast<int>(openVersionTables(task) ? kExitOk : kExitCount);
        },
        120000);
    EXPECT_TRUE(reopened.exited && reopened.exitCode == kExitOk) << describe(reopened);
    const OlderTableState rebuilt = readOlderTable(path);
    EXPECT_EQ(rebuilt.integrity, "ok");
    EXPECT_EQ(rebuilt.nodeTypes, "text,text");
    EXPECT_EQ(rebuilt.otherTables, 0);
    EXPECT_EQ(rebuilt.rows, written.rows);
  }
}

}  // namespace
}  // namespace zelkdb::testing
