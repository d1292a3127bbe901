// The source tree of a backup version (getBakTaskSrcTree) over N scanned files
// spread round-robin over F top folders, through the public export. Merging
// an item into its folder's list must not search that list, so the time per
// file stays flat whether the files share one folder or a thousand.
// Arguments: files, folders. The counter "us_per_file" is the figure to
// compare; releasing the tree (a caller's cost, not the export's) is not timed.
//
// A tree node is about 6 KB (two wide text members of 767 characters), so the
// 1,000,000-file cases hold about 6 GB while they run (more while the sibling
// list grows): run them one at a time on a shared machine, e.g.
//   tree_bench --benchmark_filter='BM_SourceTree/1000000/1$'
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "ZELKDB/ZELKDBConsole.h"
#include "bench/BenchSupport.h"

namespace {

constexpr int kVersion = 1;

using zelkdb::bench::BenchFolder;

BenchFolder& folder() {
  static BenchFolder instance("zelkdb-tree");
  return instance;
}

void setWide(wchar_t* out, std::size_t units, const std::wstring& text) {
  std::wcsncpy(out, text.c_str(), units - 1);
  out[units - 1] = L'\0';
}

// `folders` top folders (ids 1..folders) and `files` files stored as found by
// the scan, file n in folder n % folders + 1, in the task database of `uid`.
bool writeVersion(const std::wstring& uid, int files, int folders) {
  if (!NS_ZELK_DB::beginTaskTransaction(uid.c_str())) return false;
  bool ok = true;
  auto folderInfo = std::make_unique<_tag_ZELK_FOLDER_INFO>();
  for (int id = 1; id <= folders && ok; ++id) {
    *folderInfo = _tag_ZELK_FOLDER_INFO{};
    folderInfo->id = id;
    folderInfo->pid = -1;
    folderInfo->sDid = 5;
    setWide(folderInfo->sName, std::size(folderInfo->sName), L"folder" + std::to_wstring(id));
    ok = NS_ZELK_DB::setBakFolderInfo(uid.c_str(), kVersion, *folderInfo);
  }
  auto fileInfo = std::make_unique<_tag_ZELK_FILE_INFO>();
  for (int n = 0; n < files && ok; ++n) {
    *fileInfo = _tag_ZELK_FILE_INFO{};
    fileInfo->id = folders + 1 + n;
    fileInfo->pid = n % folders + 1;
    fileInfo->type = ZELK_ITEM_TYPE_FILE;
    fileInfo->status = ZELK_TASK_STATE_SOURCE_ITEM;
    fileInfo->sDid = 5;
    setWide(fileInfo->sName2, std::size(fileInfo->sName2), L"file" + std::to_wstring(n) + L".dat");
    ok = NS_ZELK_DB::setBakFileInfo(uid.c_str(), kVersion, *fileInfo);
  }
  return NS_ZELK_DB::commitTaskTransaction(uid.c_str(), true) && ok;
}

std::size_t countLeaves(const _tag_ZELK_TREE_NODE& node) {
  std::size_t leaves = node.files.size();
  for (const _tag_ZELK_TREE_NODE& child : node.folders) leaves += countLeaves(child);
  return leaves;
}

void BM_SourceTree(benchmark::State& state) {
  if (!folder().started()) {
    state.SkipWithError("the library did not start");
    return;
  }
  const int files = static_cast<int>(state.range(0));
  const int folders = static_cast<int>(state.range(1));
  const std::wstring uid = L"tree" + std::to_wstring(files) + L"x" + std::to_wstring(folders);
  if (!writeVersion(uid, files, folders)) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    auto root = std::make_unique<_tag_ZELK_TREE_NODE>();
    if (!NS_ZELK_DB::getBakTaskSrcTree(uid.c_str(), kVersion, *root)) {
      state.SkipWithError("getBakTaskSrcTree failed");
      return;
    }
    state.PauseTiming();
    if (root->folders.size() != static_cast<std::size_t>(folders) ||
        countLeaves(*root) != static_cast<std::size_t>(files)) {
      state.SkipWithError("the tree does not hold every file");
      return;
    }
    root.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * files);
  state.counters["us_per_file"] = benchmark::Counter(
      static_cast<double>(files) / 1e6, benchmark::Counter::kIsIterationInvariantRate |
                                            benchmark::Counter::kInvert);
  // Release the task database and its file before the next size is written.
  NS_ZELK_DB::getInstance()->closeTaskDB2(const_cast<wchar_t*>(uid.c_str()));
  std::error_code ignored;
  std::filesystem::remove(folder().path() + "/db/" + std::string(uid.begin(), uid.end()) + ".db",
                          ignored);
}

void treeSizes(benchmark::internal::Benchmark* bench) {
  for (int files : {100000, 1000000}) {
    for (int folders : {1, 10, 1000}) bench->Args({files, folders});
  }
}
BENCHMARK(BM_SourceTree)->Apply(treeSizes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
