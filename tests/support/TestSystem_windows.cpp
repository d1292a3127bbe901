/*
 * Implements the test helpers with Win32 calls. The data folder setting is a process-wide optional
 * behind a mutex; setting it also passes the folder to the platform layer under the same lock, so
 * concurrent setters cannot leave the two with different values. Reading returns a copy of the
 * stored optional.
 */
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>

#include "ZELKDB/platform/Files.h"
#include "ZELKDB/platform/Platform.h"
#include "support/TestSystem.h"

namespace zelkdb::testing {

namespace {

std::mutex& settingMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::string>& setting() {
  static std::optional<std::string> folder;
  return folder;
}

}  // namespace

std::string makeUniqueTempFolder() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  // CreateDirectoryW fails on a name that already exists, so a collision moves on to the next
  // counter value and random suffix; a lasting failure ends in "" after 100 tries.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = L"zelkdb-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++) + L"-" + std::to_wstring(seed() % 100000);
    const std::filesystem::path folder = base / name;
    if (::CreateDirectoryW(folder.c_str(), nullptr) != 0) return utf8Path(folder);
  }
  return {};
}

std::optional<std::string> dataFolderSetting() {
  std::lock_guard<std::mutex> guard(settingMutex());
  return setting();
}

void setDataFolderSetting(const std::optional<std::string>& folder) {
  std::lock_guard<std::mutex> guard(settingMutex());
  setting() = folder;
  // An empty setting is no redirection, as an empty XDG_DATA_HOME is on Linux.
  setCommonAppDataFolderForTesting(folder.value_or(""));
}

bool folderModesStopWrites() { return false; }

bool makeFolderLink(const std::string& target, const std::string& link) {
  // CreateSymbolicLinkW takes the link first and its target second, the reverse of symlink.
  const std::wstring from = nativePath(link).wstring();
  const std::wstring to = nativePath(target).wstring();
  return ::CreateSymbolicLinkW(from.c_str(), to.c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY |
                                   SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
}

}  // namespace zelkdb::testing
