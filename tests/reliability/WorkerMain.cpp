/*
 * Runs a function in a forked child and lets the parent follow it through a pipe and waitpid. The
 * waiting methods poll in short steps and call drain(), which gathers the child's text in output_,
 * so a child that writes a lot is not left blocked on a full pipe. The kernel hands out an exit
 * status once, so reaped_ and status_ carry it from the call that collected it to later ones.
 */
#include "WorkerMain.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>

#include "ZELKDB/ZELKDBConsole.h"
#include "support/LibraryFixture.h"

namespace zelkdb::testing {

void childSay(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A pipe may take only part of the text: if 10 bytes are asked for and 4 are written, the next
    // pass starts at offset 4 with 6 left.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool appendLine(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return false;
  const std::string text = line + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void stopForParent() { ::raise(SIGSTOP); }

std::unique_ptr<ChildProcess> ChildProcess::start(const std::function<int(int fd)>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return nullptr;
  // Buffered output would otherwise be written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return nullptr;
  }
  if (pid == 0) {
    ::close(fds[0]);
    const int code = body(fds[1]);
    ::close(fds[1]);
    ::_exit(code);
  }
  ::close(fds[1]);
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  // The read end is non-blocking by now, which drain() relies on to return when the pipe is empty
  // but the child still runs.
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, fds[0]));
}

ChildProcess::~ChildProcess() {
  // Once reaped, the pid may belong to another process, so it must not be signalled again.
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ::close(readFd_);
}

void ChildProcess::kill() {
  if (!reaped_) ::kill(pid_, SIGKILL);
}

void ChildProcess::drain() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // EOF or nothing more for now
  }
}

bool ChildProcess::waitStopped(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!reaped_) {
    drain();
    int status = 0;
    // WUNTRACED makes waitpid report a stop as well as an end. A stopped child still has to be
    // reaped later, so only an end sets reaped_ and keeps the status for wait().
    const pid_t done = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (done == pid_) {
      if (WIFSTOPPED(status)) return true;
      reaped_ = true;
      status_ = status;
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{readFd_, POLLIN, 0};
    ::poll(&p, 1, 1);
  }
  return false;
}

bool ChildProcess::waitForOutput(const std::string& text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (output_.find(text) == std::string::npos) {
    if (reaped_ || std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{readFd_, POLLIN, 0};
    ::poll(&p, 1, 5);
    drain();
  }
  return true;
}

ChildProcess::Outcome ChildProcess::wait(int timeoutMs) {
  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Bound to the member so that, when waitStopped() already reaped the child, the loop is skipped
  // and the saved status is decoded below.
  int& status = status_;
  while (!reaped_) {
    pollfd p{readFd_, POLLIN, 0};
    ::poll(&p, 1, 5);
    drain();
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      reaped_ = true;
      outcome.timedOut = true;
      break;
    }
  }
  // The child may write between the last drain() and its end; the pipe keeps that text until it is
  // read here.
  drain();
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  outcome.output = output_;
  return outcome;
}

ChildProcess::Outcome runInChild(const std::function<int(int fd)>& body, int timeoutMs) {
  auto child = ChildProcess::start(body);
  if (!child) {
    // Neither exited nor timedOut is set, so describe() renders this as "signal 0: fork failed".
    ChildProcess::Outcome failed;
    failed.output = "fork failed";
    return failed;
  }
  return child->wait(timeoutMs);
}

std::string describe(const ChildProcess::Outcome& outcome) {
  std::string text;
  // Tested first because a child killed on timeout normally carries signal 9 too, and the timeout
  // is the more useful message.
  if (outcome.timedOut) {
    text = "timed out";
  } else if (outcome.exited) {
    text = "exit " + std::to_string(outcome.exitCode);
  } else {
    text = "signal " + std::to_string(outcome.signal);
  }
  if (!outcome.output.empty()) text += ": " + outcome.output;
  return text;
}

bool startLibraryInChild(const std::string& folder) {
  shutDownLibrary();
  return NS_ZELK_DB::startup(folder.c_str());
}

}  // namespace zelkdb::testing
