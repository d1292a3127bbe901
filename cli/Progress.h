// Progress display of a backup or restore run, written to stderr: a bar
// redrawn in place on a terminal, plain lines at most every two seconds
// otherwise (logs, pipes, tests).
#ifndef ZELKDB_CLI_PROGRESS_H_
#define ZELKDB_CLI_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zelkdb::cli {

class Progress {
 public:
  // label names the run ("backup", "restore"); the totals are the items and
  // bytes of the whole run, of which alreadyFiles/alreadyBytes were done
  // before this process started (they count as done but not in the rate).
  // out is not owned; null silences the display.
  // unit names the items ("files", "objects").
  Progress(std::string label, std::int64_t totalFiles, std::int64_t totalBytes,
           std::int64_t alreadyFiles, std::int64_t alreadyBytes, std::FILE* out,
           std::string unit = "files");

  // Adds finished items and bytes moved; redraws when it is time.
  void add(std::int64_t files, std::int64_t bytes);
  // Adds bytes of an item still in progress.
  void addBytes(std::int64_t bytes) { add(0, bytes); }
  // Draws the final state and ends the line.
  void finish();

  std::int64_t doneFiles() const { return doneFiles_; }
  std::int64_t doneBytes() const { return doneBytes_; }

 private:
  void draw(bool final);

  using Clock = std::chrono::steady_clock;
  std::string label_;
  std::string unit_;
  std::int64_t totalFiles_;
  std::int64_t totalBytes_;
  std::int64_t doneFiles_;
  std::int64_t doneBytes_;
  std::int64_t movedBytes_ = 0;  // bytes moved by this process
  std::FILE* out_;
  bool terminal_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  bool drawnOnce_ = false;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_PROGRESS_H_
