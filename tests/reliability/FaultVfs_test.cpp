// Injected I/O faults: a test VFS fails the N-th open, read, write, sync or
// truncate (or answers "disk full" to the N-th write) for N = 1, 2, ... until
// a run of the step table sees no fault. Every step reports its failure value,
// nothing crashes, and after the fault the library restarts on the same
// folder, every database file passes the integrity check, and every step that
// reported success still finds what it wrote.
//
// Each fault is tried transient (only the N-th call fails) and persistent
// (every call from the N-th on fails, as a device that went away).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ZELKDB/IZelkDB.h"
#include "ZELKDB/MainDB/ZELKDB.h"
#include "ZELKDB/TaskDB/QLNDBMgr.h"
#include "ZELKDB/TaskDB/TaskDatabase.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/sqlite/DbConnection.h"
#include "ZELKDB/sqlite/QueryResult.h"
#include "ZELKDB/sqlite/ResultCodes.h"
#include "reliability/FaultVfs.h"
#include "reliability/ReliabilitySupport.h"
#include "support/LibraryFixture.h"
#include "support/TempDir.h"

namespace zelkdb::testing {
namespace {

// ---- the step table ------------------------------------------------------------

struct StepContext {
  std::string dbFolder;
};

struct ReliabilityStep {
  const char* name;
  // Runs the operation; true when every call reported success. A call that
  // fails must report one of its failure values (checked inside).
  std::function<bool(StepContext&)> run;
  // On a healthy restarted library: the step's committed effect is present.
  // Null when there is nothing to check.
  std::function<bool(StepContext&)> verify;
  // A failed critical step ends the sequence: the library is then not started
  // on the step's folder, and the next export would start it on the default.
  bool critical = false;
};

// 0 or one of the library's failure codes; anything else is a wrong answer.
bool isKnownResultCode(int code) {
  switch (static_cast<std::uint32_t>(code)) {
    case kCodeOk:
    case kCodeStatementFailed:
    case kCodeBusy:
    case kCodeLocked:
    case kCodeCorrupt:
    case kCodeCantOpen:
    case kCodeEmpty:
      return true;
    default:
      return false;
  }
}

// An IZelkDB write: 0 is success, anything else must be a known failure code.
bool codeSucceeded(int code, const char* what) {
  EXPECT_TRUE(isKnownResultCode(code)) << what << " answered " << code;
  return code == 0;
}

MergeCloudInfoW mergeCloud(const wchar_t* id, const wchar_t* name, const wchar_t* member) {
  MergeCloudInfoW info{};
  info.update_time = 100;
  info.group_cloud_id = id;
  info.group_cloud_name = name;
  info.members.push_back(MergeCloudItemW{true, member});
  return info;
}

bool mergeCloudNamed(const std::string& id, const std::string& name) {
  MergeCloudInfo info{};
  if (GetZelkdbObj()->getMergeCloud(id, info) != 0) return false;
  return info.group_cloud_name == name && info.members.size() == 1;
}

_tag_ZELK_TASK_BASE_INFO taskRecord(const wchar_t* uid, const wchar_t* name) {
  static _tag_ZELK_TASK_BASE_INFO info{};  // large record: kept off the stack
  info = _tag_ZELK_TASK_BASE_INFO{};
  info.type = 1;
  std::wcsncpy(info.uid, uid, 64);
  std::wcsncpy(info.name, name, 259);
  return info;
}

// Rows written straight through a task database's connection: they stand for
// the per-file rows that the task exports write in the same file.
constexpr char kRowsTable[] =
    "CREATE TABLE IF NOT EXISTS reliability_rows (id INTEGER PRIMARY KEY, v TEXT)";
constexpr char kRowInsert[] = "INSERT INTO reliability_rows (v) VALUES (?)";
constexpr char kRowCount[] = "SELECT count(*) FROM reliability_rows WHERE v = ?";

DbConnection* taskConnection(TaskDbKind kind, const std::string& uid) {
  TaskDatabase* db = taskDbManager().findTaskDb(kind, uid);
  return db != nullptr ? db->connection() : nullptr;
}

bool writeRows(TaskDbKind kind, const std::string& uid, const std::string& value, int count) {
  DbConnection* connection = taskConnection(kind, uid);
  if (connection == nullptr || !connection->execute(kRowsTable)) return false;
  bool ok = true;
  for (int i = 0; i < count; ++i) ok = connection->execute(kRowInsert, {sqlText(value)}) && ok;
  return ok;
}

bool rowsPresent(TaskDbKind kind, const std::string& uid, const std::string& value, int count) {
  DbConnection* connection = taskConnection(kind, uid);
  if (connection == nullptr) return false;
  auto result = connection->query(kRowCount, {sqlText(value)});
  return result != nullptr && result->rowCount() == 1 &&
         lenientToInt64(result->cell(1, 0)) == count;
}

bool restart(StepContext& ctx) {
  EXPECT_TRUE(NS_ZELK_DB::stop());
  return NS_ZELK_DB::startup(ctx.dbFolder.c_str());
}

const std::vector<ReliabilityStep>& reliabilitySteps() {
  static const std::vector<ReliabilityStep> steps = {
      {"start-up", [](StepContext& ctx) { return NS_ZELK_DB::startup(ctx.dbFolder.c_str()); },
       nullptr, true},
      {"insert merge cloud",
       [](StepContext&) {
         return codeSucceeded(GetZelkdbObj()->setMergeCloudW(
                                  L"mc1", mergeCloud(L"mc1", L"Group one", L"c1")),
                              "setMergeCloudW");
       },
       [](StepContext&) {
         MergeCloudInfo info{};
         return GetZelkdbObj()->getMergeCloud("mc1", info) == 0;
       }},
      {"insert second merge cloud",
       [](StepContext&) {
         return codeSucceeded(GetZelkdbObj()->setMergeCloudW(
                                  L"mc2", mergeCloud(L"mc2", L"Group two", L"c2")),
                              "setMergeCloudW");
       },
       [](StepContext&) { return mergeCloudNamed("mc2", "Group two"); }},
      {"update merge cloud",
       [](StepContext&) {
         MergeCloudInfo info{};
         info.group_cloud_id = "mc1";
         info.group_cloud_name = "Group one renamed";
         info.members.push_back(MergeCloudItem{false, "c9"});
         return codeSucceeded(GetZelkdbObj()->setMergeCloud("mc1", info), "setMergeCloud");
       },
       [](StepContext&) { return mergeCloudNamed("mc1", "Group one renamed"); }},
      {"merge cloud change time",
       [](StepContext&) {
         const std::int64_t stamp = 777;
         return codeSucceeded(GetZelkdbObj()->setMergeCloudChangeTimeW(L"mc2", stamp),
                              "setMergeCloudChangeTimeW");
       },
       // A write that matches no row reports success too (mc2 may be missing
       // when its insert met the fault).
       [](StepContext&) {
         MergeCloudInfo info{};
         const int code = GetZelkdbObj()->getMergeCloud("mc2", info);
         return code == kCodeNoMergeCloud || (code == 0 && info.update_time == 777);
       }},
      {"insert and delete merge cloud",
       [](StepContext&) {
         const bool added = codeSucceeded(
             GetZelkdbObj()->setMergeCloudW(L"mc3", mergeCloud(L"mc3", L"Gone", L"c3")),
             "setMergeCloudW");
         return codeSucceeded(GetZelkdbObj()->delMergeCloudW(L"mc3"), "delMergeCloudW") && added;
       },
       [](StepContext&) {
         MergeCloudInfo info{};
         return GetZelkdbObj()->getMergeCloud("mc3", info) == kCodeNoMergeCloud;
       }},
      {"add task", [](StepContext&) { return NS_ZELK_DB::addTask(taskRecord(L"t1", L"first")); },
       [](StepContext&) { return NS_ZELK_DB::taskIsExists("t1"); }},
      {"task transaction",
       [](StepContext&) {
         const bool begun = NS_ZELK_DB::beginTaskTransaction(L"bt1");
         const bool written = begun && writeRows(TaskDbKind::kBackup, "bt1", "in-transaction", 20);
         const bool committed = NS_ZELK_DB::commitTaskTransaction(L"bt1", true);
         return begun && written && committed;
       },
       [](StepContext&) { return rowsPresent(TaskDbKind::kBackup, "bt1", "in-transaction", 20); }},
      {"task rows without transaction",
       [](StepContext&) { return writeRows(TaskDbKind::kBackup, "bt1", "plain", 3); },
       [](StepContext&) { return rowsPresent(TaskDbKind::kBackup, "bt1", "plain", 3); }},
      {"close task database and write again",
       [](StepContext&) {
         const bool closed = NS_ZELK_DB::closeTaskDB(L"bt1");
         return writeRows(TaskDbKind::kBackup, "bt1", "after-close", 2) && closed;
       },
       [](StepContext&) { return rowsPresent(TaskDbKind::kBackup, "bt1", "after-close", 2); }},
      {"sync task transaction",
       [](StepContext&) {
         const bool begun = NS_ZELK_DB::beginSyncTaskTransaction(L"st1");
         const bool written = begun && writeRows(TaskDbKind::kSync, "st1", "sync", 10);
         const bool committed = NS_ZELK_DB::commitSyncTaskTransaction(L"st1", true);
         return begun && written && committed;
       },
       [](StepContext&) { return rowsPresent(TaskDbKind::kSync, "st1", "sync", 10); }},
      {"release task database", [](StepContext&) {
         NS_ZELK_DB::getInstance()->closeTaskDB2(const_cast<wchar_t*>(L"bt1"));
         return true;
       }, nullptr},
      {"restart", restart, nullptr, true},
      {"add task after restart",
       [](StepContext&) { return NS_ZELK_DB::addTask(taskRecord(L"t4", L"fourth")); },
       [](StepContext&) { return NS_ZELK_DB::taskIsExists("t4"); }},
      {"add and delete task",
       [](StepContext&) {
         const bool added = NS_ZELK_DB::addTask(taskRecord(L"t3", L"third"));
         return NS_ZELK_DB::delTask(L"t3") && added;
       },
       [](StepContext&) { return !NS_ZELK_DB::taskIsExists("t3"); }},
      {"task rows after restart",
       [](StepContext&) { return writeRows(TaskDbKind::kBackup, "bt2", "late", 5); },
       [](StepContext&) { return rowsPresent(TaskDbKind::kBackup, "bt2", "late", 5); }},
  };
  return steps;
}

std::vector<std::string> databaseFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".db") {
      files.push_back(it->path().string());
    }
  }
  return files;
}

// ---- the fault loop -------------------------------------------------------------

struct FaultCase {
  FaultKind kind;
  bool persistent;
};

// Past this many faults of one kind the sequence is surely not converging.
constexpr int kMaxFaultsPerKind = 5000;

class FaultVfsTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override { shutDownLibrary(); }
  void TearDown() override {
    FaultVfs::instance().uninstall();
    shutDownLibrary();
  }
};

// Runs the table once with the fault armed at call `nth`; answers the number
// of faults injected (0 once nth is past the sequence's last call).
int runWithFault(const FaultCase& fault, int nth) {
  TempDir dir;
  StepContext ctx{dir.path() + "/db/"};
  std::vector<const ReliabilityStep*> succeeded;

  EXPECT_TRUE(FaultVfs::instance().install());
  FaultVfs::instance().arm(fault.kind, nth, fault.persistent);
  for (const ReliabilityStep& step : reliabilitySteps()) {
    const bool ok = step.run(ctx);
    if (ok) succeeded.push_back(&step);
    if (!ok && step.critical) break;
  }
  const int injected = FaultVfs::instance().injected();
  FaultVfs::instance().disarm();
  shutDownLibrary();
  FaultVfs::instance().uninstall();

  const std::string where = std::string(faultKindName(fault.kind)) +
                            (fault.persistent ? " (persistent)" : " (transient)") +
                            " fault at call " + std::to_string(nth);
  EXPECT_TRUE(NS_ZELK_DB::startup(ctx.dbFolder.c_str())) << where;
  for (const std::string& file : databaseFiles(dir.path())) {
    EXPECT_EQ(NS_ZELK_DB::getInstance()->checkDatabaseIntegrity(file.c_str()), 0u)
        << where << ": " << file;
  }
  for (const ReliabilityStep* step : succeeded) {
    if (step->verify) {
      EXPECT_TRUE(step->verify(ctx)) << where << ": lost \"" << step->name << "\"";
    }
  }
  shutDownLibrary();
  return injected;
}

// ZELKDB_FAULT_STRIDE=k arms every k-th call only (1, 1 + k, ...), for runs
// where each file call is dear (under wine every one goes through its server).
TEST_P(FaultVfsTest, EveryFaultReportsFailureAndKeepsCommittedRows) {
  const FaultCase fault = GetParam();
  const int stride = static_cast<int>(envCount("ZELKDB_FAULT_STRIDE", 1));
  int faults = 0;
  int runs = 0;
  for (int nth = 1; nth <= kMaxFaultsPerKind * stride; nth += stride) {
    ++runs;
    const int injected = runWithFault(fault, nth);
    if (injected == 0) break;
    faults += injected;
    if (::testing::Test::HasFailure()) break;  // one reported case is enough to debug
  }
  EXPECT_LT(runs, kMaxFaultsPerKind) << "the sequence did not end without a fault";
  // Read by tools/reliability.sh for docs/RELIABILITY.md.
  std::printf("RELIABILITY fault kind=%s mode=%s runs=%d injected=%d\n",
              faultKindName(fault.kind), fault.persistent ? "persistent" : "transient", runs,
              faults);
}

// A clean run through the VFS changes nothing: every step succeeds.
TEST(FaultVfsBaseline, EveryStepSucceedsWithoutFaults) {
  shutDownLibrary();
  TempDir dir;
  StepContext ctx{dir.path() + "/db/"};
  ASSERT_TRUE(FaultVfs::instance().install());
  for (const ReliabilityStep& step : reliabilitySteps()) {
    EXPECT_TRUE(step.run(ctx)) << step.name;
  }
  shutDownLibrary();
  FaultVfs::instance().uninstall();
  ASSERT_TRUE(NS_ZELK_DB::startup(ctx.dbFolder.c_str()));
  for (const ReliabilityStep& step : reliabilitySteps()) {
    if (step.verify) {
      EXPECT_TRUE(step.verify(ctx)) << step.name;
    }
  }
  shutDownLibrary();
}

const FaultCase kFaultCases[] = {
    {FaultKind::kOpen, false},     {FaultKind::kOpen, true},
    {FaultKind::kRead, false},     {FaultKind::kRead, true},
    {FaultKind::kWrite, false},    {FaultKind::kWrite, true},
    {FaultKind::kSync, false},     {FaultKind::kSync, true},
    {FaultKind::kTruncate, false}, {FaultKind::kTruncate, true},
    {FaultKind::kFullDisk, false}, {FaultKind::kFullDisk, true},
};

std::string faultCaseName(const ::testing::TestParamInfo<FaultCase>& info) {
  std::string name = faultKindName(info.param.kind);
  name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
  return name + (info.param.persistent ? "Persistent" : "Transient");
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultVfsTest, ::testing::ValuesIn(kFaultCases), faultCaseName);

}  // namespace
}  // namespace zelkdb::testing
