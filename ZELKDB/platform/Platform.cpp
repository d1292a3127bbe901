/*
 * Finds the per-machine data folder and the running executable on Linux, and puts the calling
 * thread to sleep. The data folder is chosen by falling through XDG_DATA_HOME, a writable /var/lib
 * and the user's home, and an empty string reports that none was found. Nothing is cached, so a
 * changed environment shows in the next call.
 */
#include "ZELKDB/platform/Platform.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace zelkdb {

namespace {

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  // A user without an entry gives return code 0 with a null result, hence both tests.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_dir != nullptr) {
    return result->pw_dir;
  }
  return std::string();
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string commonAppDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] != '\0') return withoutTrailingSlash(xdg);
  if (::access("/var/lib", W_OK | X_OK) == 0) return "/var/lib";
  const std::string home = homeFolder();
  if (home.empty()) return std::string();
  return withoutTrailingSlash(home) + "/.local/share";
}

std::string executablePath() {
  std::vector<char> buffer(1024);
  while (buffer.size() <= (std::size_t{1} << 20)) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    // readlink() cuts silently, so a full buffer means retry with a larger one.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::string();
}

void sleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace zelkdb
