// The error list of a backup version with 2,000 failed files under a chain of
// folders, through the public export. The folder rows are read once per call
// whatever the number of files, so the statements one call runs grow with
// the files and the depth, not with their product. The statements are
// counted with an SQLite trace on every connection the process opens (the
// library's included), and reported per depth.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "bench/BenchSupport.h"

namespace {

constexpr int kFailedFiles = 2000;
constexpr int kVersion = 1;

std::atomic<long> g_statements{0};

int countStatement(unsigned /*type*/, void* /*context*/, void* /*stmt*/, void* /*sql*/) {
  g_statements.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// Registered before the library opens anything: every new connection gets
// the trace.
int traceConnection(sqlite3* db, const char** /*error*/, const sqlite3_api_routines* /*api*/) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, countStatement, nullptr);
  return SQLITE_OK;
}

using zelkdb::bench::BenchFolder;

void installTrace() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceConnection)); }

BenchFolder& folder() {
  static BenchFolder instance("zelkdb-reports", installTrace);
  return instance;
}

void setWide(wchar_t* out, std::size_t units, const std::wstring& text) {
  std::wcsncpy(out, text.c_str(), units - 1);
  out[units - 1] = L'\0';
}

// A chain of `depth` folders and kFailedFiles failed files in its deepest
// folder, in the task database of `uid`.
bool writeTree(const std::wstring& uid, int depth) {
  if (!NS_ZELK_DB::beginTaskTransaction(uid.c_str())) return false;
  bool ok = true;
  for (int id = 1; id <= depth && ok; ++id) {
    auto info = std::make_unique<_tag_ZELK_FOLDER_INFO>();
    info->id = id;
    info->pid = id - 1 == 0 ? -1 : id - 1;
    info->sDid = 5;
    setWide(info->sName, std::size(info->sName), L"folder" + std::to_wstring(id));
    ok = NS_ZELK_DB::setBakFolderInfo(uid.c_str(), kVersion, *info);
  }
  for (int n = 0; n < kFailedFiles && ok; ++n) {
    auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
    info->id = depth + 1 + n;
    info->pid = depth;
    info->type = ZELK_ITEM_TYPE_FILE;
    info->status = static_cast<ZELK_TASK_STATE>(8);  // stored 4: waiting for a retry
    setWide(info->sName2, std::size(info->sName2), L"file" + std::to_wstring(n) + L".txt");
    ok = NS_ZELK_DB::setBakFileInfo(uid.c_str(), kVersion, *info);
  }
  return NS_ZELK_DB::commitTaskTransaction(uid.c_str(), true) && ok;
}

void BM_FileErrorList(benchmark::State& state) {
  if (!folder().started()) {
    state.SkipWithError("the library did not start");
    return;
  }
  const int depth = static_cast<int>(state.range(0));
  const std::wstring uid = L"reports" + std::to_wstring(depth);
  if (!writeTree(uid, depth)) {
    state.SkipWithError("setup failed");
    return;
  }
  // One warm-up call opens the tables, so the count covers the report alone.
  std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO> warm;
  if (!NS_ZELK_DB::getLastFileErrCode(uid.c_str(), kVersion, warm) ||
      warm.size() != static_cast<std::size_t>(kFailedFiles)) {
    state.SkipWithError("getLastFileErrCode failed");
    return;
  }
  long statements = 0;
  for (auto _ : state) {
    std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO> errors;
    const long before = g_statements.load();
    if (!NS_ZELK_DB::getLastFileErrCode(uid.c_str(), kVersion, errors)) {
      state.SkipWithError("getLastFileErrCode failed");
      return;
    }
    statements = g_statements.load() - before;
    benchmark::DoNotOptimize(errors.data());
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["files"] = kFailedFiles;
  // The framework may run this function more than once per depth.
  static std::set<int> printed;
  if (printed.insert(depth).second) {
    std::printf("depth %d, %d failed files: %ld statements per call\n", depth, kFailedFiles,
                statements);
  }
}
BENCHMARK(BM_FileErrorList)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
