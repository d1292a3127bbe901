/*
 * Gives a test its own folder and redirects the library's data folder setting into it, then undoes
 * both in the destructor. The earlier setting is saved before it is replaced, so nested objects
 * destroyed in reverse order each put back the one outside them. The byte helpers read and write
 * whole files in binary mode, without newline conversion.
 */
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ZELKDB/platform/Files.h"
#include "ZELKDB/platform/Platform.h"
#include "support/TestSystem.h"

namespace zelkdb::testing {

TempDir::TempDir() {
  path_ = makeUniqueTempFolder();
  const std::optional<std::string> previous = dataFolderSetting();
  hadXdg_ = previous.has_value();
  if (hadXdg_) previousXdg_ = *previous;
  std::filesystem::create_directories(nativePath(file("xdg")));
  setDataFolderSetting(file("xdg"));
}

TempDir::~TempDir() {
  // A setting that was absent is cleared again rather than set to empty text.
  setDataFolderSetting(hadXdg_ ? std::optional<std::string>(previousXdg_) : std::nullopt);
  std::error_code ignored;
  const std::filesystem::path root = nativePath(path_);
  // Read-only folders made by a test would stop the removal.
  std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored)) {
      // Done before the iterator moves on, because that step opens this folder to go into it.
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(root, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + kPathSeparator + name; }

std::string readFileBytes(const std::string& path) {
  std::ifstream in(nativePath(path), std::ios::binary);
  if (!in) return {};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool writeFileBytes(const std::string& path, const std::string& bytes) {
  // A failed open needs no check of its own: it leaves the stream in a failed state, so the result
  // is false.
  std::ofstream out(nativePath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace zelkdb::testing
