// Child processes and shared pieces of the killed-writer, thread and
// two-process tests.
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
// Figures for docs/RELIABILITY.md are printed on stdout as one line per test:
// "RELIABILITY <name>: <key>=<value> ...", collected by tools/reliability.sh.
#ifndef ZELKDB_TESTS_RELIABILITY_WORKERMAIN_H_
#define ZELKDB_TESTS_RELIABILITY_WORKERMAIN_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBRecords.h"

namespace zelkdb::testing {

// True when ZELKDB_RELIABILITY_LONG is set to anything but "" or "0".
bool reliabilityLongMode();
// The decimal value of an environment variable, or `fallback` when it is
// unset or not a positive number.
long envCount(const char* name, long fallback);
// The seed of a randomised test: ZELKDB_RELIABILITY_SEED when set, else one
// drawn from the clock.
std::uint64_t reliabilitySeed();
// Prints "RELIABILITY <name>: <figures>" on stdout and flushes it.
void printReliabilityLine(const std::string& name, const std::string& figures);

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

// A backup file record (whole file, state waiting); the name is `name`.
// Records are large (fixed text arrays), so they live on the heap.
std::unique_ptr<_tag_ZELK_FILE_INFO> makeBackupFile(int id, int batch, std::int64_t size,
                                                    const std::wstring& name);
std::unique_ptr<_tag_ZELK_FILE_INFO_Sync> makeSyncFile(int id, int batch, std::int64_t size,
                                                       const std::wstring& name);

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_RELIABILITY_WORKERMAIN_H_
