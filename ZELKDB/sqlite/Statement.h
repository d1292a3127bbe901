// RAII holders of prepared statements.
//
// `Statement` owns one statement and finalizes it when destroyed.
// `CachedStatement` leases a statement from a connection's cache: it is reset
// and its bindings cleared when the lease ends, and the statement goes back to
// the cache for the next caller with the same SQL text.
//
// A statement that failed to prepare is inert: every later call returns false
// or a default value. Step loops read
//   while (stmt.step()) { ... }  return stmt.succeeded();
// so that "no more rows" and "error" are never the same bool.
#ifndef ZELKDB_SQLITE_STATEMENT_H_
#define ZELKDB_SQLITE_STATEMENT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "ZELKDB/sqlite/SqlValue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zelkdb {

class DbConnection;
class QueryResult;

// Operations shared by both holders; works on a borrowed sqlite3_stmt.
class StatementView {
 public:
  bool valid() const { return stmt_ != nullptr; }
  // Binds `values` to parameters 1..n in order. False on any bind failure.
  [[nodiscard]] bool bindAll(const SqlValues& values);
  [[nodiscard]] bool bind(int index, const SqlValue& value);
  // One step: true while a row is available. After false, succeeded() tells
  // whether the statement ran to completion (SQLITE_DONE).
  bool step();
  bool succeeded() const { return done_; }
  // SQLite's result code of the last step (or of the prepare that failed).
  int lastCode() const { return lastCode_; }
  // Runs a statement that returns no rows: true on SQLITE_DONE (or ROW).
  [[nodiscard]] bool run();

  int columnCount() const;
  bool isNull(int column) const;
  std::int64_t int64(int column) const;
  int int32(int column) const;
  double real(int column) const;
  // Text of a column; "" for NULL. Valid until the next step or reset.
  std::string_view text(int column) const;
  std::string string(int column) const { return std::string(text(column)); }
  const void* blob(int column) const;
  int bytes(int column) const;
  const char* columnName(int column) const;

  // Steps to the end, collecting every row into `out` (header row of names).
  [[nodiscard]] bool collect(QueryResult* out);

  void reset();
  sqlite3_stmt* raw() const { return stmt_; }

 protected:
  StatementView() = default;
  sqlite3_stmt* stmt_ = nullptr;
  bool done_ = false;
  int lastCode_ = 0;
};

class Statement : public StatementView {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Prepare UTF-8 or UTF-16 text on `db`; returns SQLite's result code.
  int prepare(sqlite3* db, std::string_view sql);
  int prepare16(sqlite3* db, std::u16string_view sql);
  void finalize();
};

class CachedStatement : public StatementView {
 public:
  CachedStatement() = default;
  CachedStatement(DbConnection* owner, sqlite3_stmt* stmt, std::string key,
                  std::uint64_t generation);
  ~CachedStatement();
  CachedStatement(CachedStatement&& other) noexcept;
  CachedStatement& operator=(CachedStatement&& other) noexcept;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;

 private:
  friend class DbConnection;  // sets the code of a lease whose prepare failed
  void giveBack();
  DbConnection* owner_ = nullptr;  // not owned
  std::string key_;
  std::uint64_t generation_ = 0;
};

}  // namespace zelkdb

#endif  // ZELKDB_SQLITE_STATEMENT_H_
