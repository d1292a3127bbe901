#include "support/TempDir.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zelkdb::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelkdb-test-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  path_ = made != nullptr ? std::string(made) : pattern;
  const char* xdg = ::getenv("XDG_DATA_HOME");
  hadXdg_ = xdg != nullptr;
  if (hadXdg_) previousXdg_ = xdg;
  std::filesystem::create_directories(path_ + "/xdg");
  ::setenv("XDG_DATA_HOME", (path_ + "/xdg").c_str(), 1);
}

TempDir::~TempDir() {
  if (hadXdg_) {
    ::setenv("XDG_DATA_HOME", previousXdg_.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  std::error_code ignored;
  // Read-only folders made by a test would stop the removal.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool writeFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace zelkdb::testing
