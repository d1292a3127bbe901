#include "StopSignal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace zelkdb::cli {
namespace {

// Read and written from signal handlers and worker threads alike: lock
// free, so that a handler may touch it.
std::atomic<int> g_stopRequests{0};
static_assert(std::atomic<int>::is_always_lock_free);

// A sleep wakes this often to look at the flag: well within the second a
// stop may take.
constexpr auto kStopPoll = std::chrono::milliseconds(20);

}  // namespace

bool stopRequested() { return g_stopRequests.load(std::memory_order_relaxed) != 0; }

void requestStop() {
  // The second request does not wait for the run: _Exit is safe in a signal
  // handler and leaves the databases as a kill would.
  if (g_stopRequests.fetch_add(1, std::memory_order_relaxed) > 0) std::_Exit(kExitStopped);
}

void sleepUnlessStopped(std::chrono::nanoseconds duration) {
  const auto due = std::chrono::steady_clock::now() + duration;
  while (!stopRequested()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= due) return;
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(due - now, kStopPoll));
  }
}

}  // namespace zelkdb::cli
