/*
 * Joins the wall clock with noise from one shared, mutex-guarded generator; at second 1700000000
 * with noise 42 the stamp is 1700000000042.
 */
#include "ZELKDB/MainDB/ChangeStamp.h"

#include <ctime>
#include <mutex>
#include <random>

namespace zelkdb {

std::int64_t newChangeStamp() {
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> spread(0, 999);
  int noise = 0;
  {
    std::lock_guard<std::mutex> guard(mutex);
    noise = spread(generator);
  }
  return static_cast<std::int64_t>(std::time(nullptr)) * 1000 + noise;
}

}  // namespace zelkdb
