// The request to stop a backup or restore. SIGINT and SIGTERM (on Windows
// the console's Ctrl-C, Ctrl-Break and close events) set one flag; the run
// checks it between files and between the blocks of a file, finishes its
// open group and leaves the version for the next run to resume. A second
// request ends the process at once with kExitStopped, as a kill would: a
// killed run resumes as well.
#ifndef ZELKDB_CLI_STOPSIGNAL_H_
#define ZELKDB_CLI_STOPSIGNAL_H_

#include <chrono>

namespace zelkdb::cli {

// The exit code of a run that was stopped (128 + SIGINT, as shells report
// a process ended by Ctrl-C).
constexpr int kExitStopped = 130;
// The result code of an item whose work a stop cut short: it is dropped,
// not recorded, and stays to do for the next run.
constexpr unsigned int kCodeStopped = 0x1FFFF;

// Installs the handlers of the stop requests; a command calls it before
// the part of its run that can stop early. Per system.
void catchStopRequests();
// Whether a stop was requested; cheap, from any thread.
bool stopRequested();
// Notes a stop request, as the handlers do; a second one ends the process
// with kExitStopped. Safe in a signal handler.
void requestStop();
// Sleeps for duration, or less when a stop is requested meanwhile.
void sleepUnlessStopped(std::chrono::nanoseconds duration);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_STOPSIGNAL_H_
