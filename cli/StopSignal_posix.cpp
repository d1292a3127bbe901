#include <signal.h>

#include "StopSignal.h"

namespace zelkdb::cli {
namespace {

void onStopSignal(int) { requestStop(); }

}  // namespace

void catchStopRequests() {
  struct sigaction action{};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // Calls the signal lands in carry on: the run looks at the flag itself.
  action.sa_flags = SA_RESTART;
  (void)::sigaction(SIGINT, &action, nullptr);
  (void)::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace zelkdb::cli
