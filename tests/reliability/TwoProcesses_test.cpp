// Two processes on one task database: one writes batches in task
// transactions, two others read its reports at the same time (counts, sums,
// pages). A reader never sees part of a batch, and no call fails: SQLite's
// locks make a reader wait (within the 12 s busy timeout) while the writer
// commits, and the writer wait while a reader reads.
//
// Each batch has kBatchRows files with consecutive ids and its number in
// bfid; every file has the size kFileSize. So every count a reader sees is a
// multiple of kBatchRows, every sum a multiple of kBatchRows * kFileSize, and
// the last page of kBatchRows rows is exactly one batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WorkerMain.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "support/TempDir.h"

namespace zelkdb::testing {
namespace {

constexpr const wchar_t* kUid = L"shared";
constexpr int kVersion = 1;
constexpr int kBatchRows = 50;
constexpr std::int64_t kFileSize = 7;
constexpr int kReaders = 2;
constexpr int kChildTimeoutMs = 300000;

int leave(int code) {
  std::wstring uid = kUid;
  NS_ZELK_DB::getInstance()->closeTaskDB2(uid.data());
  return code;
}

long elapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - since)
                               .count());
}

// Writes `batches` batches; says "<longest call ms>" or the failing step.
int writerChild(int fd, const std::string& folder, int batches) {
  if (!startLibraryInChild(folder)) {
    childSay(fd, "startup failed");
    return 1;
  }
  long longest = 0;
  for (int batch = 0; batch < batches; ++batch) {
    const auto began = std::chrono::steady_clock::now();
    if (!NS_ZELK_DB::beginTaskTransaction(kUid)) {
      childSay(fd, "begin failed in batch " + std::to_string(batch));
      return leave(1);
    }
    for (int i = 0; i < kBatchRows; ++i) {
      const int id = batch * kBatchRows + i + 1;
      if (!NS_ZELK_DB::setBakFileInfo(
              kUid, kVersion, *makeBackupFile(id, batch, kFileSize, L"f" + std::to_wstring(id)))) {
        childSay(fd, "insert failed after " + std::to_string(elapsedMs(began)) + " ms, batch " +
                         std::to_string(batch));
        (void)NS_ZELK_DB::commitTaskTransaction(kUid, true);
        return leave(1);
      }
    }
    if (!NS_ZELK_DB::commitTaskTransaction(kUid, true)) {
      childSay(fd, "commit failed after " + std::to_string(elapsedMs(began)) + " ms, batch " +
                       std::to_string(batch));
      return leave(1);
    }
    longest = std::max(longest, elapsedMs(began));
    // Room for the readers between two batches, as the engine leaves it
    // while it transfers.
    std::this_thread::sleep_for(std::chrono::milliseconds(batch % 3));
  }
  childSay(fd, std::to_string(longest));
  return leave(0);
}

// Reads until it has seen all `batches`; says "<reads> <longest call ms>
// <distinct counts seen>" or the first fault.
int readerChild(int fd, const std::string& folder, int batches) {
  if (!startLibraryInChild(folder)) {
    childSay(fd, "startup failed");
    return 1;
  }
  const int total = batches * kBatchRows;
  long reads = 0, longest = 0, distinct = 0;
  int lastCount = 0;
  std::vector<_tag_ZELK_FILE_INFO> page;
  auto failed = [&](const std::string& what) {
    childSay(fd, what + " (read " + std::to_string(reads) + ")");
    return leave(1);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (lastCount < total) {
    if (std::chrono::steady_clock::now() > deadline) return failed("the writer never finished");
    int count = -1;
    std::int64_t size = 0;  // the sum of no rows is NULL and leaves it untouched
    auto began = std::chrono::steady_clock::now();
    if (!NS_ZELK_DB::getBakFilesNum(kUid, kVersion, count)) {
      return failed("getBakFilesNum failed after " + std::to_string(elapsedMs(began)) + " ms");
    }
    longest = std::max(longest, elapsedMs(began));
    if (count % kBatchRows != 0) return failed("count " + std::to_string(count));
    if (count < lastCount) return failed("count went back to " + std::to_string(count));
    if (count != lastCount) ++distinct;
    lastCount = count;

    began = std::chrono::steady_clock::now();
    if (!NS_ZELK_DB::getBakFilesSize(kUid, kVersion, size)) {
      return failed("getBakFilesSize failed after " + std::to_string(elapsedMs(began)) + " ms");
    }
    longest = std::max(longest, elapsedMs(began));
    if (size % (kBatchRows * kFileSize) != 0) return failed("sum " + std::to_string(size));

    int waiting = -1;
    began = std::chrono::steady_clock::now();
    if (!NS_ZELK_DB::getBakFilesNumByState(kUid, kVersion, ZELK_TASK_STATE_WAITING, waiting)) {
      return failed("getBakFilesNumByState failed");
    }
    longest = std::max(longest, elapsedMs(began));
    if (waiting % kBatchRows != 0) return failed("waiting count " + std::to_string(waiting));

    // The last kBatchRows rows: one whole batch, or nothing yet.
    page.clear();
    began = std::chrono::steady_clock::now();
    if (!NS_ZELK_DB::getBakFiles(kUid, kVersion, kBatchRows, -1, page)) {
      return failed("getBakFiles failed after " + std::to_string(elapsedMs(began)) + " ms");
    }
    longest = std::max(longest, elapsedMs(began));
    if (!page.empty()) {
      if (page.size() != static_cast<std::size_t>(kBatchRows)) {
        return failed("last page of " + std::to_string(page.size()) + " rows");
      }
      const int batch = page.front().bfid;
      for (int i = 0; i < kBatchRows; ++i) {
        if (page[i].bfid != batch || page[i].id != batch * kBatchRows + i + 1) {
          return failed("last page mixes batches at row " + std::to_string(i));
        }
      }
    }
    ++reads;
  }
  childSay(fd,
           std::to_string(reads) + " " + std::to_string(longest) + " " + std::to_string(distinct));
  return leave(0);
}

TEST(TwoProcessesTest, ReadersNeverSeeHalfABatchAndNeverFailBusy) {
  TempDir dir;
  const std::string folder = dir.path() + "/db/";
  const int batches =
      static_cast<int>(envCount("ZELKDB_TWO_PROCESS_BATCHES", reliabilityLongMode() ? 5000 : 400));

  const auto started = std::chrono::steady_clock::now();
  auto writer = ChildProcess::start([&](int fd) { return writerChild(fd, folder, batches); });
  ASSERT_NE(writer, nullptr);
  std::vector<std::unique_ptr<ChildProcess>> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.push_back(
        ChildProcess::start([&](int fd) { return readerChild(fd, folder, batches); }));
    ASSERT_NE(readers.back(), nullptr);
  }
  const auto written = writer->wait(kChildTimeoutMs);
  EXPECT_TRUE(written.exited && written.exitCode == 0) << "writer: " << describe(written);
  long reads = 0, longestRead = 0, distinct = 0;
  for (auto& reader : readers) {
    const auto read = reader->wait(kChildTimeoutMs);
    EXPECT_TRUE(read.exited && read.exitCode == 0) << "reader: " << describe(read);
    std::istringstream in(read.output);
    long n = 0, longest = 0, seen = 0;
    in >> n >> longest >> seen;
    reads += n;
    longestRead = std::max(longestRead, longest);
    distinct += seen;
  }
  EXPECT_EQ(NS_ZELK_DB::getInstance()->checkDatabaseIntegrity((folder + "shared.db").c_str()), 0u);

  std::ostringstream figures;
  figures << "batches=" << batches << " rows=" << batches * kBatchRows << " readers=" << kReaders
          << " reads=" << reads << " distinct_counts_seen=" << distinct
          << " longest_read_ms=" << longestRead << " longest_batch_ms=" << written.output
          << " busy_failures=0 ms=" << elapsedMs(started);
  printReliabilityLine("two_processes", figures.str());
}

}  // namespace
}  // namespace zelkdb::testing
