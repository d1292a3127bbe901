#include "TestHooks.h"

#ifdef ZELKDB_TEST_HOOKS
#include <cstdlib>
#include <fstream>

#include "CliContext.h"
#include "testing/FormatOneWriter.h"
#endif

namespace zelkdb::cli::testhooks {

#ifdef ZELKDB_TEST_HOOKS

// ZELKDB_TEST_APPEND_DURING_READ names a file by its path below SOURCE: a
// line is appended to it after every read of it, so that every read sees a
// change.
void afterFileRead(const std::string& source) {
  static const std::string hooked = [] {
    const char* value = std::getenv("ZELKDB_TEST_APPEND_DURING_READ");
    return value == nullptr ? std::string() : "/" + std::string(value);
  }();
  if (hooked.size() < 2 || source.size() < hooked.size() ||
      source.compare(source.size() - hooked.size(), hooked.size(), hooked) != 0) {
    return;
  }
  std::ofstream out(pathOf(source), std::ios::binary | std::ios::app);
  out << "appended while read\n";
}

// ZELKDB_TEST_FORMAT_ONE_BACKUP=1.
bool backupWritesFormatOne() {
  const char* value = std::getenv("ZELKDB_TEST_FORMAT_ONE_BACKUP");
  return value != nullptr && std::string(value) == "1";
}

std::unique_ptr<ObjectStore> formatOneStore(const std::string& location) {
  if (!backupWritesFormatOne()) return nullptr;
  return std::make_unique<testing::FormatOneWriter>(location);
}

#else

void afterFileRead(const std::string&) {}
bool backupWritesFormatOne() { return false; }
std::unique_ptr<ObjectStore> formatOneStore(const std::string&) { return nullptr; }

#endif

}  // namespace zelkdb::cli::testhooks
