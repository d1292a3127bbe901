// Sleeps as needed so that bytes pass at no more than a given rate; shared
// by the worker threads of a run. A stop request cuts the sleep short.
#ifndef ZELKDB_CLI_RATELIMITER_H_
#define ZELKDB_CLI_RATELIMITER_H_

#include <chrono>
#include <cstdint>
#include <mutex>

namespace zelkdb::cli {

class RateLimiter {
 public:
  // bytesPerSecond <= 0: no limit.
  explicit RateLimiter(std::int64_t bytesPerSecond);
  void consume(std::int64_t bytes);

 private:
  std::int64_t rate_;
  std::mutex mutex_;
  std::int64_t consumed_ = 0;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_RATELIMITER_H_
