// The pipeline that backup and restore share: worker threads read and
// transform one item each (a source file into objects of the store, objects
// into a file of the target), the results are gathered into groups, each
// group is made durable by one commit (the store's, or a flush of the
// target) on a thread of its own while the next group gathers, and a group
// is recorded only once its commit is done, so that a record never names
// what the disk may not hold.
#ifndef ZELKDB_CLI_GROUPCOMMIT_H_
#define ZELKDB_CLI_GROUPCOMMIT_H_

#include <chrono>
#include <functional>
#include <future>
#include <vector>

#include "Pipeline.h"

namespace zelkdb::cli {

template <typename Job, typename Result>
class GroupCommit {
 public:
  struct Steps {
    // On a worker thread: reads, transforms and writes one item.
    std::function<Result(const Job&)> transform;
    // A result that stops the run (a full volume): true drops it and the
    // jobs not started. The caller keeps the failure.
    std::function<bool(const Result&)> stops;
    // Whether the gathered group may still be committed.
    std::function<bool()> mayCommit;
    // Makes a group durable: 0, or the failure (the group is not recorded).
    std::function<unsigned int()> commit;
    std::function<void(unsigned int)> commitFailed;
    // Records one result of a committed group; false stops the recording.
    std::function<bool(const Result&)> record;
    // Whether the run has stopped: no more jobs are taken.
    std::function<bool()> halted;
  };

  // Outcomes are written in groups of kGroupLimit or kGroupInterval; the
  // workers keep reading while a group commits, from a queue of kQueueLimit
  // jobs, long enough to cover a commit. While the last commit still waits
  // for the disk the group grows on (up to kGroupMost), so that a slow disk
  // makes fewer, larger commits instead of stalling the run at each one.
  static constexpr std::size_t kGroupLimit = 2048;
  static constexpr std::size_t kGroupMost = 16384;
  static constexpr std::chrono::milliseconds kGroupInterval{500};
  static constexpr std::size_t kQueueLimit = 4096;

  GroupCommit(int workers, Steps steps)
      : steps_(std::move(steps)), pipeline_(workers, steps_.transform) {}
  // Callers end with finish(); a pending commit is still waited for.
  ~GroupCommit() {
    if (committed_.valid()) committed_.wait();
  }
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Queues a job, waiting while the queue is full; false when the run has
  // stopped and the job was not taken.
  bool submit(Job job) {
    while (pipeline_.inFlight() >= kQueueLimit && !steps_.halted()) collect();
    if (steps_.halted()) return false;
    pipeline_.push(std::move(job));
    return true;
  }
  // Adds a result that needed no work (an item failed before its read).
  void add(Result result) { ready_.push_back(std::move(result)); }

  // Waits for every job taken, then commits and records the last groups.
  void finish() {
    if (steps_.halted()) pipeline_.cancelWaiting();
    while (pipeline_.inFlight() > 0) collect();
    commitReady();
    recordCommitted();
  }

 private:
  void collect() {
    Result result;
    if (pipeline_.pop(result, std::chrono::milliseconds(50))) {
      if (steps_.stops(result)) {
        pipeline_.cancelWaiting();
      } else {
        ready_.push_back(std::move(result));
      }
    }
    const bool due = ready_.size() >= kGroupLimit ||
                     std::chrono::steady_clock::now() - lastCommit_ >= kGroupInterval;
    if (due && (ready_.size() >= kGroupMost || !commitRunning())) commitReady();
  }

  bool commitRunning() const {
    return committed_.valid() &&
           committed_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  }

  void commitReady() {
    if (ready_.empty()) return;
    recordCommitted();
    if (steps_.mayCommit()) {
      committing_.swap(ready_);
      committed_ = std::async(std::launch::async, steps_.commit);
    }
    ready_.clear();
    lastCommit_ = std::chrono::steady_clock::now();
  }

  void recordCommitted() {
    if (!committed_.valid()) return;
    if (const unsigned int code = committed_.get()) {
      steps_.commitFailed(code);
    } else {
      for (const Result& result : committing_) {
        if (!steps_.record(result)) break;
      }
    }
    committing_.clear();
  }

  Steps steps_;
  Pipeline<Job, Result> pipeline_;
  std::vector<Result> ready_;
  std::vector<Result> committing_;
  std::future<unsigned int> committed_;
  std::chrono::steady_clock::time_point lastCommit_ = std::chrono::steady_clock::now();
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_GROUPCOMMIT_H_
