#include <windows.h>

#include "StopSignal.h"

namespace zelkdb::cli {
namespace {

// The system ends the process once the handler of a closed console
// returns (and after five seconds at the latest): the handler waits for the
// run to end its group meanwhile.
constexpr DWORD kCloseGraceMs = 4000;

// Runs on a thread the system starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      requestStop();
      return TRUE;
    case CTRL_CLOSE_EVENT:
      requestStop();
      ::Sleep(kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void catchStopRequests() { (void)::SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

}  // namespace zelkdb::cli
