/*
 * Paces bytes against one schedule shared by the threads, and picks the number of workers.
 */
#include "RateLimiter.h"

#include <algorithm>
#include <thread>

#include "Pipeline.h"
#include "StopSignal.h"

namespace zelkdb::cli {

RateLimiter::RateLimiter(std::int64_t bytesPerSecond)
    : rate_(bytesPerSecond), start_(std::chrono::steady_clock::now()) {}

void RateLimiter::consume(std::int64_t bytes) {
  if (rate_ <= 0) return;
  std::chrono::steady_clock::time_point due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    consumed_ += bytes;
    // Counted from start_, not from the last call: at rate 1000, 500 bytes in total are due after
    // 500000 microseconds.
    due = start_ + std::chrono::microseconds(consumed_ * 1000000 / rate_);
  }
  const auto now = std::chrono::steady_clock::now();
  // Slept outside the lock, so other threads can still add their bytes.
  if (due > now) sleepUnlessStopped(due - now);
}

int workerCount(int option) {
  if (option > 0) return option;
  const unsigned int cores = std::thread::hardware_concurrency();
  // hardware_concurrency() may answer 0, which becomes 1; 16 cores give 8.
  return static_cast<int>(std::clamp(cores, 1u, 8u));
}

}  // namespace zelkdb::cli
