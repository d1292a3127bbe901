// The transfer engine's loop over one backup version, through the public
// exports only: the scan writes every file inside one task transaction, the
// engine takes batches of 1,000 with getBakFilesNeedTrans and records each
// file's cloud identifier and state (one transaction per batch), and the user
// interface then reads the counts and sums.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "bench/BenchSupport.h"

namespace {

constexpr int kFiles = 100000;
constexpr int kBatch = 1000;
constexpr int kVersion = 1;

using zelkdb::bench::BenchFolder;

BenchFolder& folder() {
  static BenchFolder instance("zelkdb-bench");
  return instance;
}

// False, with the benchmark marked skipped, when the library did not start.
bool libraryReady(benchmark::State& state) {
  if (folder().started()) return true;
  state.SkipWithError("the library did not start");
  return false;
}

void closeTask(const std::wstring& uid) {
  NS_ZELK_DB::getInstance()->closeTaskDB2(const_cast<wchar_t*>(uid.c_str()));
}

// Closes the task database outside the timed part of an iteration.
void closeUntimed(benchmark::State& state, const std::wstring& uid) {
  state.PauseTiming();
  closeTask(uid);
  state.ResumeTiming();
}

// Reports the rows handled as a rate: `rowsPerIteration` each iteration.
void countRows(benchmark::State& state, double rowsPerIteration) {
  state.counters["rows"] = benchmark::Counter(
      rowsPerIteration * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

std::wstring freshUid() {
  static int next = 0;
  return L"bench" + std::to_wstring(++next);
}

bool insertFiles(const std::wstring& uid) {
  auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
  info->type = ZELK_ITEM_TYPE_FILE;
  info->status = ZELK_TASK_STATE_WAITING;
  if (!NS_ZELK_DB::beginTaskTransaction(uid.c_str())) return false;
  bool ok = true;
  for (int id = 1; id <= kFiles && ok; ++id) {
    info->id = id;
    info->pid = id / 100;
    info->size = 4096 + id;
    info->time = 1700000000 + id;
    std::swprintf(info->sName2, 767, L"file-%d.dat", id);
    std::swprintf(info->tName, 767, L"file-%d.dat", id);
    std::swprintf(info->sNode, 767, L"/home/user/data/folder-%d/file-%d.dat", id / 100, id);
    ok = NS_ZELK_DB::setBakFileInfo(uid.c_str(), kVersion, *info);
  }
  return NS_ZELK_DB::commitTaskTransaction(uid.c_str(), true) && ok;
}

// Returns the number of files moved to success.
int transferAll(const std::wstring& uid) {
  int done = 0;
  int startId = 0;
  wchar_t cloudUid[64];
  std::vector<_tag_ZELK_FILE_INFO> waiting, current, retry;
  for (;;) {
    waiting.clear();
    current.clear();
    retry.clear();
    if (!NS_ZELK_DB::getBakFilesNeedTrans(uid.c_str(), kVersion, kBatch, startId, waiting,
                                          current, retry, "")) {
      return -1;
    }
    if (waiting.empty()) break;
    if (!NS_ZELK_DB::beginTaskTransaction(uid.c_str())) return -1;
    for (const auto& file : waiting) {
      std::swprintf(cloudUid, 64, L"cloud-%d", file.id);
      if (!NS_ZELK_DB::setBakFileUidInCloud(uid.c_str(), kVersion, file.id, cloudUid) ||
          !NS_ZELK_DB::setBakFileState(uid.c_str(), kVersion, file.id, ZELK_TASK_STATE_SUCCESS,
                                       0)) {
        return -1;
      }
      ++done;
    }
    if (!NS_ZELK_DB::commitTaskTransaction(uid.c_str(), true)) return -1;
    startId = waiting.back().id + 1;
  }
  return done;
}

bool readTotals(const std::wstring& uid) {
  int count = 0;
  std::int64_t size = 0;
  bool ok = NS_ZELK_DB::getBakFilesNum(uid.c_str(), kVersion, count);
  ok = ok && NS_ZELK_DB::getBakFilesNumByState(uid.c_str(), kVersion, ZELK_TASK_STATE_SUCCESS, count);
  ok = ok && NS_ZELK_DB::getBakFilesNumByType(uid.c_str(), kVersion, ZELK_ITEM_TYPE_FILE, count, "");
  ok = ok && NS_ZELK_DB::getSuccessSize(uid.c_str(), kVersion, size);
  ok = ok && NS_ZELK_DB::getSuccessSizeByInCloud(uid.c_str(), kVersion, size);
  ok = ok && NS_ZELK_DB::getBakFilesSize(uid.c_str(), kVersion, size);
  benchmark::DoNotOptimize(count);
  benchmark::DoNotOptimize(size);
  return ok;
}

// The whole loop: scan, transfer, totals.
void BM_TransferEngineLoop(benchmark::State& state) {
  if (!libraryReady(state)) return;
  for (auto _ : state) {
    const std::wstring uid = freshUid();
    if (!insertFiles(uid) || transferAll(uid) != kFiles || !readTotals(uid)) {
      state.SkipWithError("an export failed");
      return;
    }
    closeTask(uid);
  }
  countRows(state, static_cast<double>(kFiles));
}

// The scan's writes alone.
void BM_InsertFiles(benchmark::State& state) {
  if (!libraryReady(state)) return;
  for (auto _ : state) {
    const std::wstring uid = freshUid();
    if (!insertFiles(uid)) {
      state.SkipWithError("setBakFileInfo failed");
      return;
    }
    closeUntimed(state, uid);
  }
  countRows(state, static_cast<double>(kFiles));
}

// The engine's batches alone (the scan runs untimed).
void BM_TransferBatches(benchmark::State& state) {
  if (!libraryReady(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    const std::wstring uid = freshUid();
    if (!insertFiles(uid)) {
      state.SkipWithError("setBakFileInfo failed");
      return;
    }
    state.ResumeTiming();
    if (transferAll(uid) != kFiles) {
      state.SkipWithError("a transfer export failed");
      return;
    }
    closeUntimed(state, uid);
  }
  countRows(state, static_cast<double>(kFiles));
}

// The totals over a finished version of 100,000 rows (six reads per round).
void BM_CountsAndSums(benchmark::State& state) {
  if (!libraryReady(state)) return;
  const std::wstring uid = freshUid();
  if (!insertFiles(uid) || transferAll(uid) != kFiles) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    if (!readTotals(uid)) {
      state.SkipWithError("a count failed");
      return;
    }
  }
  countRows(state, 6.0 * kFiles);
  closeTask(uid);
}

BENCHMARK(BM_TransferEngineLoop)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_InsertFiles)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TransferBatches)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CountsAndSums)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
