// The progress line of a run, with a clock the test moves: bytes that the
// workers report while an item is in progress move the line before the
// item ends, leave the count when it is added, and never reach the final
// line of a run cut short; totals counted beside the run show once set.
#include "Progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliProcessSupport.h"

namespace zelkdb::cli {
namespace {

using testing::CliSandbox;
using testing::readFile;

constexpr std::int64_t kMiB = 1024 * 1024;

// A Progress writing plain lines into a file, on a clock that moves only
// when told.
class ProgressLines {
 public:
  ProgressLines(std::int64_t files, std::int64_t bytes)
      : path_(box_.at("progress.txt")), out_(std::fopen(path_.c_str(), "w")) {
    progress_ = std::make_unique<Progress>("backup", files, bytes, 0, 0, out_);
    progress_->useClock([this] {
      return Progress::Clock::time_point(std::chrono::milliseconds(nowMs_.load()));
    });
  }
  ~ProgressLines() {
    progress_.reset();
    std::fclose(out_);
  }
  Progress& progress() { return *progress_; }
  void advance(int ms) { nowMs_ += ms; }
  std::vector<std::string> lines() {
    std::fflush(out_);
    std::vector<std::string> result;
    std::istringstream in(readFile(path_));
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

 private:
  CliSandbox box_;
  std::string path_;
  std::FILE* out_;
  std::atomic<std::int64_t> nowMs_{1000000};
  std::unique_ptr<Progress> progress_;
};

TEST(Progress, BytesInProgressMoveTheLineOfOneLargeFile) {
  ProgressLines p(1, 12 * kMiB);
  p.progress().moving(4 * kMiB);
  EXPECT_TRUE(p.lines().empty()) << "no line before two seconds";
  p.advance(2000);
  p.progress().moving(4 * kMiB);
  p.advance(2000);
  p.progress().moving(4 * kMiB);
  p.advance(100);
  p.progress().add(1, 12 * kMiB, 12 * kMiB);
  p.progress().finish();
  const std::vector<std::string> lines = p.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("backup: 0/1 files, 8.0 MiB/12.0 MiB, 4.0 MiB/s, left ", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind("backup: 0/1 files, 12.0 MiB/12.0 MiB, ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("backup: 1/1 files, 12.0 MiB/12.0 MiB, ", 0), 0u) << lines[2];
  EXPECT_EQ(p.progress().doneBytes(), 12 * kMiB);
}

// What an item reported while in progress leaves the count when the item
// is added, whatever it adds as done.
TEST(Progress, ReportedBytesLeaveTheCountWhenTheirItemIsAdded) {
  struct Case {
    const char* name;
    std::int64_t reported;  // while the item was in progress
    std::int64_t done;      // what the item adds as done
    const char* shown;      // the bytes of the next line, with 1 MiB more in progress
  };
  const Case cases[] = {
      {"read once", 4 * kMiB, 4 * kMiB, "5.0 MiB/20.0 MiB"},
      {"read twice while it changed", 8 * kMiB, 4 * kMiB, "5.0 MiB/20.0 MiB"},
      {"failed midway", 3 * kMiB, 0, "1.0 MiB/20.0 MiB"},
  };
  for (const Case& c : cases) {
    ProgressLines p(2, 20 * kMiB);
    p.progress().moving(c.reported);
    p.progress().add(1, c.done, c.reported);
    p.progress().moving(kMiB);
    p.advance(2000);
    p.progress().moving(0);
    const std::vector<std::string> lines = p.lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_NE(lines[0].find(std::string("1/2 files, ") + c.shown + ","), std::string::npos)
        << c.name << ": " << lines[0];
  }
}

TEST(Progress, TheFinalLineOfARunCutShortShowsFinishedItemsOnly) {
  ProgressLines p(2, 8 * kMiB);
  p.progress().moving(4 * kMiB);
  p.progress().add(1, 4 * kMiB, 4 * kMiB);
  p.progress().moving(3 * kMiB);  // the second file, stopped midway
  p.advance(500);
  p.progress().finish();
  const std::vector<std::string> lines = p.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("backup: 1/2 files, 4.0 MiB/8.0 MiB, 8.0 MiB/s, took ", 0), 0u)
      << lines[0];
}

// A backup reads files while its scan still counts them: the lines show
// what is done with no total and no time left, and once the totals are
// set they count the files the scan found done (unchanged) as well.
TEST(Progress, TotalsCountedBesideTheRunAreShownOnceSet) {
  ProgressLines p(Progress::kCounting, Progress::kCounting);
  p.progress().moving(2 * kMiB);
  p.progress().add(1, 2 * kMiB, 2 * kMiB);
  p.advance(2000);
  p.progress().moving(0);
  p.progress().setTotals(10, 10 * kMiB, 4, 4 * kMiB);
  p.advance(2000);
  p.progress().add(1, kMiB, 0);
  p.progress().finish();
  const std::vector<std::string> lines = p.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("backup: 1/? files, 2.0 MiB, ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(", left --:--"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("backup: 6/10 files, 7.0 MiB/10.0 MiB, ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("backup: 6/10 files, 7.0 MiB/10.0 MiB, ", 0), 0u) << lines[2];
  EXPECT_EQ(p.progress().doneFiles(), 6);
}

// Workers report while the recording thread adds (run under TSan too):
// the adds may come before the reports they settle, and the final count is
// still exact.
TEST(Progress, WorkersReportWhileItemsAreAdded) {
  constexpr int kWorkers = 4;
  constexpr int kBlocks = 2000;
  ProgressLines p(kWorkers * kBlocks, 0);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&p] {
      for (int b = 0; b < kBlocks; ++b) {
        p.progress().moving(10);
        p.advance(1);
      }
    });
  }
  for (int i = 0; i < kWorkers * kBlocks; ++i) p.progress().add(1, 10, 10);
  for (auto& worker : workers) worker.join();
  p.progress().finish();
  EXPECT_EQ(p.progress().doneFiles(), kWorkers * kBlocks);
  EXPECT_EQ(p.progress().doneBytes(), 10 * kWorkers * kBlocks);
  const std::vector<std::string> lines = p.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("backup: 8000/8000 files, 78.1 KiB, ", 0), 0u) << lines.back();
}

}  // namespace
}  // namespace zelkdb::cli
