// The POSIX (Linux) side of the tool tests' support: posix_spawn and
// waitpid, mkdtemp, stat and chmod.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "CliProcessSupport.h"

// Handed to the child, so it sees the variables as setEnvironmentValue left them at the moment of
// the start.
extern char** environ;

namespace zelkdb::cli::testing {
namespace fs = std::filesystem;

ProcessRef startTool(const std::vector<std::string>& args, const std::string& outPath,
                     const std::string& errPath) {
  std::vector<std::string> argv{toolProgram()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // The pointers lead into the strings of argv, which must not change or grow from here until the
  // spawn.
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  // posix_spawn returns an error number rather than -1, and takes the program as a path without
  // searching PATH.
  if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid > 0 ? pid : 0;
}

int waitForProcess(ProcessRef process) {
  // 0 must not reach waitpid, which would then wait for any child of the process group.
  if (process <= 0) return -1;
  int status = 0;
  while (::waitpid(static_cast<pid_t>(process), &status, 0) < 0) {
    // A signal may interrupt the wait; then it is simply taken up again.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void killProcess(ProcessRef process) {
  // kill with 0 would signal the whole process group, the test program included. A killed child
  // still needs waitForProcess to be reaped.
  if (process > 0) ::kill(static_cast<pid_t>(process), SIGKILL);
}

std::string makeTempFolder() {
  // mkdtemp writes the unique name over the X's in place, so it needs a string it may change.
  std::string pattern = (fs::temp_directory_path() / "zelkdb-cli-XXXXXX").string();
  const char* made = ::mkdtemp(pattern.data());
  return made != nullptr ? std::string(made) : std::string();
}

void removeTree(const std::string& path) {
  std::error_code ec;
  // Folders a test made unreadable or read-only would stop the removal.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    // The walk enters a folder at the next increment, so its permissions have to be widened here,
    // before that. Links are passed over because the change would reach their targets, which may
    // lie outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path, ec);
}

std::optional<std::string> environmentValue(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  // A variable set to nothing gives "", an unset one nullopt, and setEnvironmentValue keeps the
  // two apart.
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void setEnvironmentValue(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

FileFacts factsOf(const std::string& path) {
  FileFacts facts;
  struct stat st{};
  // stat follows links: the facts are those of the target, and a dangling link counts as not
  // existing.
  if (::stat(path.c_str(), &st) != 0) return facts;
  facts.exists = true;
  facts.size = static_cast<std::int64_t>(st.st_size);
  // 2 s and 5 ns give 2000000005.
  facts.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  facts.fileId = static_cast<std::uint64_t>(st.st_ino);
  // The mask drops the file type bits, which share the field.
  facts.mode = st.st_mode & 07777;
  facts.links = static_cast<std::uint64_t>(st.st_nlink);
  return facts;
}

bool setMode(const std::string& path, unsigned int mode) {
  return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool modesStopReading() { return ::geteuid() != 0; }

bool keepsEveryModeBit() { return true; }

std::int64_t modificationTimeStepNs() { return 1; }

bool namesMayHoldAnyByte() { return true; }

bool makeLink(const std::string& target, const std::string& link, bool) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool makeJunction(const std::string&, const std::string&) { return false; }

std::optional<std::string> linkTargetOf(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n < 0) return std::nullopt;
  // readlink adds no NUL, so the length must come from n.
  return std::string(target, static_cast<std::size_t>(n));
}

bool symbolicLinksMayBeRefused() { return false; }

}  // namespace zelkdb::cli::testing
