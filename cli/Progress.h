// Progress display of a backup or restore run, written to stderr: a bar
// redrawn in place on a terminal, plain lines at most every two seconds
// otherwise (logs, pipes, tests).
//
// Finished items are added by the thread that records them; the worker
// threads report the bytes of the items they are still reading or writing
// as each block passes, so that one large file moves the line too.
#ifndef ZELKDB_CLI_PROGRESS_H_
#define ZELKDB_CLI_PROGRESS_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace zelkdb::cli {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // label names the run ("backup", "restore"); the totals are the items and
  // bytes of the whole run, of which alreadyFiles/alreadyBytes were done
  // before this process started (they count as done but not in the rate).
  // out is not owned; null silences the display.
  // unit names the items ("files", "objects").
  Progress(std::string label, std::int64_t totalFiles, std::int64_t totalBytes,
           std::int64_t alreadyFiles, std::int64_t alreadyBytes, std::FILE* out,
           std::string unit = "files");
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Totals not known yet (a scan beside the run still counts them): the
  // display shows what is done until setTotals.
  static constexpr std::int64_t kCounting = -1;
  // The totals once counted, and the items of them that were done before
  // this process started, as in the constructor.
  void setTotals(std::int64_t totalFiles, std::int64_t totalBytes, std::int64_t alreadyFiles,
                 std::int64_t alreadyBytes);

  // Replaces the clock (tests); the run starts anew at its present time.
  void useClock(Now now);

  // Adds finished items and bytes moved; redraws when it is time.
  void add(std::int64_t files, std::int64_t bytes) { add(files, bytes, 0); }
  // The same for items whose bytes were reported with moving(): those
  // reported bytes leave the count of items in progress.
  void add(std::int64_t files, std::int64_t bytes, std::int64_t reported);
  // Thread-safe: bytes of an item in progress have been read or written;
  // redraws when it is time and no other thread is drawing.
  void moving(std::int64_t bytes);
  // Draws the final state (finished items only) and ends the line.
  void finish();

  std::int64_t doneFiles() const;
  std::int64_t doneBytes() const;

 private:
  bool due(Clock::time_point now) const;
  // Under mutex_.
  void draw(bool final);

  std::string label_;
  std::string unit_;
  std::int64_t totalFiles_;
  std::int64_t totalBytes_;
  std::FILE* out_;
  bool terminal_;
  Now now_;
  // Bytes reported by moving() of items not yet added.
  std::atomic<std::int64_t> inProgress_{0};
  mutable std::mutex mutex_;
  std::int64_t doneFiles_;
  std::int64_t doneBytes_;
  std::int64_t movedBytes_ = 0;  // bytes of finished items moved by this process
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_PROGRESS_H_
