// A fixed set of worker threads that turn jobs into results: the thread
// that owns the pipeline pushes jobs and pops results (in the order they
// finish), and does everything else (the database writes) itself.
#ifndef ZELKDB_CLI_PIPELINE_H_
#define ZELKDB_CLI_PIPELINE_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zelkdb::cli {

template <typename Job, typename Result>
class Pipeline {
 public:
  using Work = std::function<Result(const Job&)>;

  Pipeline(int threads, Work work) : work_(std::move(work)) {
    if (threads < 1) threads = 1;
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
  }
  ~Pipeline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      jobs_.clear();
    }
    jobReady_.notify_all();
    for (auto& t : threads_) t.join();
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Queues a job. Sleeping workers are woken once per kWakeBatch jobs, not
  // for each (a wake costs the pushing thread a system call, and a worker
  // takes queued jobs without sleeping); pop() announces the rest.
  static constexpr std::size_t kWakeBatch = 16;
  void push(Job job) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
      ++inFlight_;
      wake = ++unannounced_ >= kWakeBatch;
      if (wake) unannounced_ = 0;
    }
    if (wake) jobReady_.notify_one();
  }

  // Drops the jobs no worker has started.
  void cancelWaiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    inFlight_ -= jobs_.size();
    jobs_.clear();
  }

  // A finished result, waiting at most wait for one; false when none came.
  bool pop(Result& out, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (unannounced_ != 0) {
      unannounced_ = 0;
      jobReady_.notify_all();
    }
    if (!resultReady_.wait_for(lock, wait, [this] { return !results_.empty(); })) return false;
    out = std::move(results_.front());
    results_.pop_front();
    --inFlight_;
    return true;
  }

  // Jobs pushed whose results have not been popped.
  std::size_t inFlight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inFlight_;
  }
  // Jobs no worker has started yet.
  std::size_t waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.size();
  }

 private:
  void loop() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        jobReady_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        if (closing_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      Result result = work_(job);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.push_back(std::move(result));
      }
      resultReady_.notify_one();
    }
  }

  Work work_;
  mutable std::mutex mutex_;
  std::condition_variable jobReady_;
  std::condition_variable resultReady_;
  std::deque<Job> jobs_;
  std::deque<Result> results_;
  std::size_t inFlight_ = 0;
  std::size_t unannounced_ = 0;  // jobs queued since workers were last woken
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

// The number of worker threads for file work: option when positive, else
// the number of cores, at most 8.
int workerCount(int option);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_PIPELINE_H_
