/*
 * Implements the test helpers with POSIX calls; the data folder setting lives in the process
 * environment itself, so a value read earlier can be set again, nullopt included.
 */
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "support/TestSystem.h"

namespace zelkdb::testing {

std::string makeUniqueTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelkdb-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs pattern's own writable buffer.
  const char* made = ::mkdtemp(pattern.data());
  return made != nullptr ? std::string(made) : std::string();
}

std::optional<std::string> dataFolderSetting() {
  const char* xdg = ::getenv("XDG_DATA_HOME");
  if (xdg == nullptr) return std::nullopt;
  return std::string(xdg);
}

void setDataFolderSetting(const std::optional<std::string>& folder) {
  if (folder) {
    ::setenv("XDG_DATA_HOME", folder->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

bool folderModesStopWrites() { return ::geteuid() != 0; }

bool makeFolderLink(const std::string& target, const std::string& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

}  // namespace zelkdb::testing
