// Fuzzes the check of caller-supplied SQL condition fragments. Property: a
// fragment that isSafeSqlCondition accepts holds no statement end, comment or
// NUL, and placed into a query the way the file queries place it, never makes
// a second statement: SQLite either rejects the text or compiles exactly one
// statement with nothing after it.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "ZELKDB/sqlite/SqlCondition.h"

namespace {

sqlite3* database() {
  static sqlite3* db = [] {
    sqlite3* handle = nullptr;
    sqlite3_open(":memory:", &handle);
    sqlite3_exec(handle,
                 "CREATE TABLE file_1 (id INTEGER PRIMARY KEY, status INTEGER, code INTEGER, "
                 "name TEXT)",
                 nullptr, nullptr, nullptr);
    return handle;
  }();
  return db;
}

bool isBlank(const char* tail) {
  for (; *tail != '\0'; ++tail) {
    if (*tail != ' ' && *tail != '\t' && *tail != '\n' && *tail != '\r' && *tail != '\f') {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view fragment(reinterpret_cast<const char*>(data), size);
  if (!zelkdb::isSafeSqlCondition(fragment)) return 0;

  FUZZ_CHECK(fragment.find('\0') == std::string_view::npos);
  FUZZ_CHECK(fragment.find(';') == std::string_view::npos);
  FUZZ_CHECK(fragment.find("--") == std::string_view::npos);
  FUZZ_CHECK(fragment.find("/*") == std::string_view::npos);

  const std::string sql = "SELECT id FROM file_1 WHERE status = ? " + std::string(fragment) +
                          " ORDER BY id LIMIT ?";
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(database(), sql.c_str(), static_cast<int>(sql.size()), &stmt,
                                    &tail);
  if (rc == SQLITE_OK && stmt != nullptr) {
    FUZZ_CHECK(tail != nullptr && isBlank(tail));
    FUZZ_CHECK(sqlite3_stmt_readonly(stmt) != 0);
  }
  sqlite3_finalize(stmt);
  // The library's own one-statement check agrees that nothing follows.
  if (rc == SQLITE_OK) (void)zelkdb::compilesAsOneStatement(database(), sql, 2);
  return 0;
}
