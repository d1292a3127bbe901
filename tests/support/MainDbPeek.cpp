/*
 * Opens a short-lived SQLite connection for each call, runs one statement and turns the result
 * into optional strings. peekCell, peekExecute and peekTableNames go through peekRows, so they
 * share its binding, its busy wait and its failure results.
 */
#include "support/MainDbPeek.h"

#include <sqlite3.h>

namespace zelkdb::testing {

namespace {

// Prepares and binds; null on failure. The caller finalizes.
sqlite3_stmt* prepareBound(sqlite3* db, const std::string& sql,
                           const std::vector<std::string>& texts) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // SQLite numbers parameters from 1, so texts[0] goes to the first "?"; every value is bound as
    // text.
    if (sqlite3_bind_text(stmt, static_cast<int>(i) + 1, texts[i].data(),
                          static_cast<int>(texts[i].size()), SQLITE_TRANSIENT) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return nullptr;
    }
  }
  return stmt;
}

}  // namespace

PeekRows peekRows(const std::string& path, const std::string& sql,
                  const std::vector<std::string>& texts, bool* ok) {
  if (ok != nullptr) *ok = false;
  PeekRows rows;
  sqlite3* db = nullptr;
  // Without the create flag a missing file is an error, not a new empty database.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // A failed open can still leave a handle that has to be closed.
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* stmt = prepareBound(db, sql, texts);
  if (stmt != nullptr) {
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<PeekCell> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else {
          // The text call comes before the byte count, since converting a number to text can
          // change its length; using the count keeps embedded zero bytes.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    // The loop also ends on an error, and rows read before it stay in the result; only SQLITE_DONE
    // counts as success.
    if (ok != nullptr) *ok = rc == SQLITE_DONE;
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

PeekCell peekCell(const std::string& path, const std::string& sql,
                  const std::vector<std::string>& texts) {
  PeekRows rows = peekRows(path, sql, texts);
  if (rows.empty() || rows.front().empty()) return std::nullopt;
  return rows.front().front();
}

bool peekExecute(const std::string& path, const std::string& sql,
                 const std::vector<std::string>& texts) {
  bool ok = false;
  (void)peekRows(path, sql, texts, &ok);
  return ok;
}

std::vector<std::string> peekTableNames(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& row :
       peekRows(path, "select name from sqlite_master where type = 'table' order by name")) {
    if (!row.empty() && row.front()) names.push_back(*row.front());
  }
  return names;
}

}  // namespace zelkdb::testing
