// Raw SQLite access for tests that look at a database file directly, beside
// the library's own connection.
#ifndef ZELKDB_TESTS_SUPPORT_TASKSRAWSQL_H_
#define ZELKDB_TESTS_SUPPORT_TASKSRAWSQL_H_

#include <sqlite3.h>

#include <optional>
#include <string>

namespace zelkdb::testing {

// Runs `sql` on the file at `path`; true when every statement succeeded.
inline bool rawExec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// First column of the first row as text; nullopt for no row, NULL or error.
inline std::optional<std::string> rawScalar(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::optional<std::string> out;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
      const unsigned char* text = sqlite3_column_text(st, 0);
      out = std::string(reinterpret_cast<const char*>(text),
                        static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_SUPPORT_TASKSRAWSQL_H_
