#include "ZELKDB/sqlite/SqlCondition.h"

#include <sqlite3.h>

#include <climits>
#include <cstddef>

namespace zelkdb {

bool isSafeSqlCondition(std::string_view fragment) {
  // Separators and comment openers are refused wherever they stand, literals
  // included: telling a literal from code is exactly what an attacker would
  // try to confuse, and no sensible condition needs them.
  if (fragment.find('\0') != std::string_view::npos) return false;
  if (fragment.find(';') != std::string_view::npos) return false;
  if (fragment.find("--") != std::string_view::npos) return false;
  if (fragment.find("/*") != std::string_view::npos) return false;

  std::size_t depth = 0;
  std::size_t i = 0;
  while (i < fragment.size()) {
    const char c = fragment[i];
    char close = '\0';
    if (c == '\'' || c == '"' || c == '`') {
      close = c;
    } else if (c == '[') {
      close = ']';
    }
    if (close != '\0') {
      // Skip to the closing quote; a doubled quote inside stands for itself
      // (brackets have no escape).
      ++i;
      bool closed = false;
      while (i < fragment.size()) {
        if (fragment[i] == close) {
          if (close != ']' && i + 1 < fragment.size() && fragment[i + 1] == close) {
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        ++i;
      }
      if (!closed) return false;
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) return false;
      --depth;
    }
    ++i;
  }
  return depth == 0;
}

bool compilesAsOneStatement(sqlite3* db, std::string_view sql, int parameters) {
  if (db == nullptr || sql.empty() || sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return false;
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc =
      sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  bool ok = rc == SQLITE_OK && stmt != nullptr;
  if (ok && sqlite3_bind_parameter_count(stmt) != parameters) ok = false;
  if (ok && tail != nullptr) {
    const char* end = sql.data() + sql.size();
    for (const char* p = tail; p < end; ++p) {
      if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f' && *p != '\v') {
        ok = false;
        break;
      }
    }
  }
  if (stmt != nullptr) sqlite3_finalize(stmt);
  return ok;
}

}  // namespace zelkdb
