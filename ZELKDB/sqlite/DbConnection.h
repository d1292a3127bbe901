// The one SQLite connection of a database file in this process.
//
// Opens lazily with a fixed configuration ("PRAGMA synchronous = OFF; " and a
// 12000 ms busy timeout), reopens on demand after closeHandle(), runs
// statements, keeps the file's transaction flag and compacts the file when it
// is released. Statements are not serialised: several threads share the one
// SQLite handle (SQLite's serialized mode). The connection's own lock guards
// open, close, begin, commit and release.
//
// Prepared statements are cached per connection, keyed by their SQL text;
// every cached statement is finalized when the handle closes.
#ifndef ZELKDB_SQLITE_DBCONNECTION_H_
#define ZELKDB_SQLITE_DBCONNECTION_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ZELKDB/common/ZRXCritical.h"
#include "ZELKDB/sqlite/QueryResult.h"
#include "ZELKDB/sqlite/SqlValue.h"
#include "ZELKDB/sqlite/Statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zelkdb {

class DbConnection {
 public:
  // A new connection that is already open, or null when the first open fails.
  static std::unique_ptr<DbConnection> create(const std::string& path);

  // Compacts (when worthwhile) and closes the file.
  ~DbConnection();
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  // Both take the connection's lock and answer at once when already open.
  // A file that SQLite reports as corrupt or as not a database while it is
  // configured is moved aside (name + ".corrupt-" + UTC stamp, journal
  // companions with it, logged "[DBERR]") and the open fails; the next open
  // starts a fresh file. openWithCode also compacts (see compact()); it answers
  // SQLite's mapped code when sqlite3_open fails and 20485 for any later step.
  [[nodiscard]] bool open();
  [[nodiscard]] std::uint32_t openWithCode();

  // Plain statements (no parameters). execute runs every statement of the
  // text (sqlite3_exec); query runs the first statement of its text through
  // the statement cache. query and execute reopen a closed connection with
  // open(), the code forms with openWithCode(). A result holds the column
  // names even when no row matched.
  std::unique_ptr<QueryResult> query(const std::string& sql);
  std::uint32_t queryWithCode(const std::string& sql, std::unique_ptr<QueryResult>* out);
  bool execute(const std::string& sql);
  std::uint32_t executeWithCode(const std::string& sql);

  // The same with "?" parameters bound in order; statements come from the cache.
  std::unique_ptr<QueryResult> query(const std::string& sql, const SqlValues& values);
  std::uint32_t queryWithCode(const std::string& sql, const SqlValues& values,
                              std::unique_ptr<QueryResult>* out);
  bool execute(const std::string& sql, const SqlValues& values);
  std::uint32_t executeWithCode(const std::string& sql, const SqlValues& values);

  // Leases a prepared statement for `sql` from the cache, opening the
  // connection when it is closed. An invalid lease when preparing fails.
  CachedStatement prepareCached(const std::string& sql);

  // Keeps one read transaction open for as long as the returned lease lives
  // (a select on the schema stepped to its first row and not yet reset), so
  // that a run of short selects - a path walk - takes the file lock and
  // checks for a hot journal once instead of once per statement. Writes on
  // the same handle still work meanwhile. Inert when the file cannot be read.
  CachedStatement holdReadTransaction();

  bool beginTransaction();
  bool commitTransaction(bool rollbackOnFailure);
  // Rolls the open transaction back ("ROLLBACK transaction") and clears the
  // flag; true at once when none is open. Counts as a transaction ended
  // without its commit (rollbackCount).
  bool rollbackTransaction();
  bool inTransaction() const;
  // Runs `body` as one unit: in an IMMEDIATE transaction of its own, or,
  // while a transaction of the connection is open, in a savepoint within it
  // (which that transaction's end then keeps or undoes). When body answers
  // false, or the commit fails, nothing body changed stays. Holds the
  // connection's lock throughout, so no batch begins or ends meanwhile.
  [[nodiscard]] bool runAtomically(const std::function<bool()>& body);

  // Closes the SQLite handle and keeps the object; the next statement reopens.
  void closeHandle();
  // Compacts the file when there is space worth reclaiming (see the source).
  void compact();

  // A number that changes whenever the handle is closed; 0 while closed.
  // Lets callers keep facts about the open file (its columns) until then.
  std::uint64_t openGeneration() const;
  // How many transactions ended without their commit: rolled back after a
  // failed commit, or undone by closing the handle while one was open. A
  // table or column created inside such a transaction is gone again, so
  // facts kept about the file must be checked once more when this changes.
  std::uint64_t rollbackCount() const { return rollbacks_.load(); }

  sqlite3* rawHandle() const;
  const std::string& path() const { return path_; }
  std::int64_t lastInsertRowId() const;
  int changes() const;

  // Test seam: when set, called with SQLite's result of the configuration
  // statement and may replace it (lets tests inject SQLITE_CORRUPT).
  static void setConfigureHookForTesting(std::function<int(int)> hook);

 private:
  friend class CachedStatement;
  explicit DbConnection(std::string path);
  // Opens under the lock. `compactAfterOpen` is the openWithCode form. On
  // failure `code` (when given) receives the code the caller reports.
  bool openLocked(bool compactAfterOpen, std::uint32_t* code);
  // Runs the configuration statement; answers SQLite's (or the hook's) code.
  int configureLocked();
  // Moves a damaged file and its companions aside (the open then fails).
  void quarantineFile(int sqliteCode);
  void compactLocked();
  void closeLocked();
  // A lease for `sql`; `rc` receives SQLite's code when preparing fails.
  CachedStatement lease(const std::string& sql, int* rc);
  // Runs `sql` through the cache; answers SQLite's code (SQLITE_OK on success).
  int runQuery(const std::string& sql, const SqlValues& values, QueryResult* out);
  int runExecute(const std::string& sql, const SqlValues& values);
  void returnStatement(const std::string& key, sqlite3_stmt* stmt, std::uint64_t generation);

  std::string path_;
  bool created_ = false;
  // Read by statements on any thread without the lock, written under it.
  std::atomic<bool> open_{false};
  std::atomic<bool> inTransaction_{false};
  std::atomic<std::uint64_t> rollbacks_{0};
  std::atomic<sqlite3*> handle_{nullptr};
  std::unique_ptr<IZRXCritical> lock_;

  mutable std::mutex cacheMutex_;  // guards generation_ and cache_; taken after lock_
  std::uint64_t generation_ = 0;  // bumped at every close; stale leases finalize
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> cache_;
};

// Schema probes on a raw handle (start-up migrations). Each returns a code.
std::uint32_t tableExists(sqlite3* db, const std::string& table, bool* exists);
std::uint32_t columnExists(sqlite3* db, const std::string& table, const std::string& column,
                           bool* exists);
std::uint32_t addColumn(sqlite3* db, const std::string& table, const std::string& column,
                        const std::string& type);

}  // namespace zelkdb

#endif  // ZELKDB_SQLITE_DBCONNECTION_H_
