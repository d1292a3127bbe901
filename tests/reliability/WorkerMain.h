// Child processes of the killed-writer and two-process tests.
//
// A child is made with fork() from the test binary and runs one function:
// the library's main-database object and manager are process-wide, so every
// process that starts the library on a folder is a child of its own, and the
// test process itself never opens those files through the library. A child
// leaves with _exit(), so neither GoogleTest nor the static destructors run in
// it (a killed writer would not run them either; a clean child closes what it
// opened before it returns). Text a child writes with childSay() reaches the
// parent through a pipe.
//
// The pieces that need no second process are in ReliabilitySupport.h.
#ifndef ZELKDB_TESTS_RELIABILITY_WORKERMAIN_H_
#define ZELKDB_TESTS_RELIABILITY_WORKERMAIN_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ReliabilitySupport.h"
#include "ZELKDB/ZELKDBRecords.h"

namespace zelkdb::testing {

// Writes text to the parent's pipe (inside a child body; `fd` is the body's
// argument). Short writes are retried; errors are ignored.
void childSay(int fd, const std::string& text);

// Appends `line` and a newline to the file at `path` with one write(2), so
// that a process killed at any moment leaves whole lines only (the kernel
// keeps what was written when the process dies). False when it cannot.
bool appendLine(const std::string& path, const std::string& line);
// The lines of the file, without their newlines; none when it does not exist.
std::vector<std::string> readLines(const std::string& path);

// Inside a child body: stops the process with SIGSTOP, so that the parent,
// waiting in ChildProcess::waitStopped, kills it at exactly this point.
void stopForParent();

// One forked child. The destructor kills a child still running and reaps it.
class ChildProcess {
 public:
  // Outcome of wait(): exit code, or the signal that ended the child.
  struct Outcome {
    bool exited = false;    // left through _exit/return
    int exitCode = -1;      // when exited
    int signal = 0;         // when ended by a signal
    bool timedOut = false;  // wait() gave up and killed the child
    std::string output;     // everything the child wrote with childSay()
  };

  // Forks; the child runs body(fd) and leaves with _exit(its result).
  // Null when fork or pipe fails.
  static std::unique_ptr<ChildProcess> start(const std::function<int(int fd)>& body);

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Sends SIGKILL (nothing when the child was reaped already).
  void kill();
  // Waits at most timeoutMs until the child stops itself (stopForParent):
  // true then. False when it ended first (wait() reports how) or the time
  // ran out.
  bool waitStopped(int timeoutMs);
  // Waits at most timeoutMs until the child's output holds `text`; false
  // when it does not come (or the child ended without it).
  bool waitForOutput(const std::string& text, int timeoutMs);
  // Waits at most timeoutMs for the child to end, collecting its output; a
  // child still running then is killed and reported as timed out.
  Outcome wait(int timeoutMs);

 private:
  ChildProcess(pid_t pid, int readFd) : pid_(pid), readFd_(readFd) {}
  void drain();

  pid_t pid_;
  int readFd_;
  bool reaped_ = false;
  int status_ = 0;  // the wait status once reaped
  std::string output_;
};

// Runs body in a child and waits for it; an Outcome with timedOut when it
// does not end within timeoutMs.
ChildProcess::Outcome runInChild(const std::function<int(int fd)>& body, int timeoutMs);
// "exit 3", "signal 9", "timed out" and the child's output, for messages.
std::string describe(const ChildProcess::Outcome& outcome);

// Starts the library on `folder` in a child: whatever library state the
// test process had when it forked (a test before this one may have started
// and stopped it) is put down first, so the child opens its own files.
bool startLibraryInChild(const std::string& folder);

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_RELIABILITY_WORKERMAIN_H_
