// Fuzzes the task-uid path check. Property: a uid that isSafeTaskUid accepts,
// joined to a task folder the way the manager names task database files
// (folder + uid + ".db"), names a file directly inside that folder, both
// lexically and after normalisation; and the check rejects every separator,
// every ".." and every control character.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "ZELKDB/TaskDB/TaskUid.h"

namespace {

bool hasForbiddenByte(std::string_view uid) {
  for (char c : uid) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return true;
  }
  return false;
}

void checkStaysInside(const std::string& folder, std::string_view uid) {
  namespace fs = std::filesystem;
  const fs::path file = fs::path(folder + std::string(uid) + ".db").lexically_normal();
  const fs::path expectedParent = fs::path(folder).lexically_normal().parent_path();
  FUZZ_CHECK(file.parent_path() == expectedParent);
  FUZZ_CHECK(file.filename().string() == std::string(uid) + ".db");
  FUZZ_CHECK(file.filename() != "." && file.filename() != "..");
  // The relative form from the folder is the bare file name: no climbing out.
  const fs::path relative = file.lexically_relative(expectedParent);
  FUZZ_CHECK(relative == file.filename());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view uid(reinterpret_cast<const char*>(data), size);
  const bool safe = zelkdb::isSafeTaskUid(uid);
  if (hasForbiddenByte(uid) || uid.find("..") != std::string_view::npos) {
    FUZZ_CHECK(!safe);
    return 0;
  }
  FUZZ_CHECK(safe);
  checkStaysInside("/var/lib/Stowvia/ZELK/db/", uid);
  checkStaysInside("/tmp/zelk db/syncTaskDB/", uid);
  return 0;
}
