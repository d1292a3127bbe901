#include "ZELKDB/sqlite/DbConnection.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <utility>

#include "ZELKDB/common/Log.h"
#include "ZELKDB/platform/Files.h"
#include "ZELKDB/platform/Platform.h"
#include "ZELKDB/sqlite/ResultCodes.h"
#include "ZELKDB/sqlite/SqlIdentifier.h"

namespace zelkdb {

namespace {

constexpr char kConfigureSql[] = "PRAGMA synchronous = OFF; ";
// Loads the schema, which reads the file header and the schema pages: a file
// that the configuration statement let through but that is damaged is caught
// here, at open, instead of at some later statement.
constexpr char kProbeSql[] = "SELECT 1 FROM sqlite_master LIMIT 1";
// Write-ahead logging: a commit appends to the -wal file instead of creating,
// writing and deleting a rollback journal, which makes a statement outside a
// transaction about three times cheaper, lets readers in other processes go on
// while a batch is written, and stays readable by every stock SQLite. The mode
// is stored in the file. SQLite removes the -wal and -shm companions when the
// last connection closes; a damaged file is moved aside with them.
constexpr char kJournalModeSql[] = "PRAGMA journal_mode=WAL";
constexpr int kBusyTimeoutMs = 12000;
// The busy handler only covers the configuration statement (the busy timeout
// replaces it right after). It waits 12 s in all, as the timeout does, so
// that a file locked for good by another process cannot hang the open. It
// retries in short steps rather than two sleeps of 6 s: the configuration
// statement is the first read of a new connection, and a reader that meets
// another process's writer at a passing moment (the write-ahead log's index
// being rebuilt or reset) would otherwise lose 6 s to a lock held for
// microseconds.
constexpr auto kBusySleep = std::chrono::milliseconds(20);
constexpr int kBusyRetries = kBusyTimeoutMs / static_cast<int>(kBusySleep.count());

// Distinct SQL texts kept in the statement cache, and free statements kept per
// text. Per-version tables give every version its own texts, so the number
// of texts is capped: past the cap an arbitrary text is evicted.
constexpr std::size_t kMaxCachedTexts = 256;
constexpr std::size_t kMaxFreePerText = 8;

// A file whose free pages make up at least 1/kCompactRatio of its pages is
// worth compacting.
constexpr std::int64_t kCompactRatio = 5;

std::mutex& hookMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<int(int)>& configureHook() {
  static std::function<int(int)> hook;
  return hook;
}

int busyHandler(void* /*context*/, int count) {
  if (count >= kBusyRetries) return 0;
  sleepMs(static_cast<int>(kBusySleep.count()));
  return 1;
}

// Several threads share each connection's handle, which SQLite only allows
// when it was built thread-safe. Checked once per process.
bool sqliteIsThreadSafe() {
  static const bool threadSafe = [] {
    if (sqlite3_threadsafe() != 0) return true;
    ZELK_LOG_ERROR("[DBERR] the SQLite library was built without thread safety; "
                   "no database will be opened");
    return false;
  }();
  return threadSafe;
}

bool isDamagedFileCode(int sqliteCode) {
  const int primary = sqliteCode & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  if (!utcTime(now, &parts)) return "unknown-time";
  char buffer[32] = {};
  std::strftime(buffer, sizeof(buffer), "%Y%m%dT%H%M%SZ", &parts);
  return buffer;
}

// The name a damaged file is moved to: path + ".corrupt-" + stamp, with the
// file's own name cut (on a UTF-8 character boundary) where the result, with
// a counter and a "-journal" companion behind it, would pass the 255 bytes a
// file name may hold.
std::string quarantineBase(const std::string& path, const std::string& stamp) {
  constexpr std::size_t kMaxName = 255;
  const std::string mark = ".corrupt-" + stamp;
  const std::size_t reserve = mark.size() + std::string_view("-9999-journal").size();
  const std::size_t cut = path.find_last_of("/\\");
  const std::size_t nameStart = cut == std::string::npos ? 0 : cut + 1;
  std::size_t nameLength = path.size() - nameStart;
  if (nameLength + reserve > kMaxName) {
    nameLength = kMaxName > reserve ? kMaxName - reserve : 0;
    while (nameLength > 0 &&
           (static_cast<unsigned char>(path[nameStart + nameLength]) & 0xC0) == 0x80) {
      --nameLength;
    }
  }
  return path.substr(0, nameStart + nameLength) + mark;
}

bool pathExists(const std::string& path) { return entryAt(path) != PathKind::kMissing; }

// Renames a file; the error's text when it fails, else empty.
std::string renameFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::rename(nativePath(from), nativePath(to), ec);
  return ec ? ec.message() : std::string();
}

// Reads one integer from a statement that yields one row (a PRAGMA).
bool readPragma(sqlite3* db, const char* sql, std::int64_t* value) {
  Statement stmt;
  if (stmt.prepare(db, sql) != SQLITE_OK || !stmt.step()) return false;
  *value = stmt.int64(0);
  return true;
}

}  // namespace

// ---- lifecycle ------------------------------------------------------------------

DbConnection::DbConnection(std::string path)
    : path_(std::move(path)), lock_(std::make_unique<ZRXCriticalWin>()) {}

std::unique_ptr<DbConnection> DbConnection::create(const std::string& path) {
  std::unique_ptr<DbConnection> connection(new DbConnection(path));
  if (!connection->open()) return nullptr;
  connection->created_ = true;
  return connection;
}

DbConnection::~DbConnection() {
  ZRXGuard guard(lock_.get());
  compactLocked();
  closeLocked();
}

bool DbConnection::open() {
  if (open_) return true;
  ZRXGuard guard(lock_.get());
  return openLocked(false, nullptr);
}

std::uint32_t DbConnection::openWithCode() {
  if (open_) return kCodeOk;
  ZRXGuard guard(lock_.get());
  std::uint32_t code = kCodeOk;
  return openLocked(true, &code) ? kCodeOk : code;
}

bool DbConnection::openLocked(bool compactAfterOpen, std::uint32_t* code) {
  if (open_) return true;
  // Failures after sqlite3_open are reported as a failed statement.
  if (code != nullptr) *code = kCodeStatementFailed;
  if (!sqliteIsThreadSafe()) return false;

  sqlite3* db = nullptr;
  // Full mutex mode whatever the library's default: the handle is shared by
  // the caller's threads.
  const int openCode = sqlite3_open_v2(
      path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
      nullptr);
  if (openCode != SQLITE_OK) {
    sqlite3_close_v2(db);  // SQLite hands out a handle even when the open fails
    ZELK_LOG_ERROR("[DBERR] cannot open database file %s (SQLite code %d)", path_.c_str(),
                   openCode);
    if (code != nullptr) *code = mapSqliteCode(openCode);
    return false;
  }
  handle_ = db;
  sqlite3_busy_handler(db, busyHandler, nullptr);

  int rc = configureLocked();
  if (rc == SQLITE_OK) {
    if (sqlite3_busy_timeout(db, kBusyTimeoutMs) != SQLITE_OK) {
      closeLocked();
      return false;
    }
    // A file that cannot switch (no shared memory on its file system, a lock
    // held past the busy timeout) keeps the mode it has; only a damaged file
    // fails the open.
    rc = sqlite3_exec(db, kJournalModeSql, nullptr, nullptr, nullptr);
    if (!isDamagedFileCode(rc)) rc = SQLITE_OK;
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, kProbeSql, nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    closeLocked();
    if (isDamagedFileCode(rc)) {
      quarantineFile(rc);
    } else {
      ZELK_LOG_ERROR("[DBERR] cannot configure database file %s (SQLite code %d)", path_.c_str(),
                     rc);
    }
    return false;
  }
  open_ = true;
  // A failed compaction leaves the file as it was, so it does not fail the
  // open.
  if (compactAfterOpen) compactLocked();
  return true;
}

int DbConnection::configureLocked() {
  int rc = sqlite3_exec(handle_, kConfigureSql, nullptr, nullptr, nullptr);
  std::lock_guard<std::mutex> hookGuard(hookMutex());
  if (configureHook()) rc = configureHook()(rc);
  return rc;
}

void DbConnection::setConfigureHookForTesting(std::function<int(int)> hook) {
  std::lock_guard<std::mutex> hookGuard(hookMutex());
  configureHook() = std::move(hook);
}

// A damaged file is moved aside rather than deleted: the next open then
// starts a fresh file, and the old rows stay on disk for recovery. Journal
// companions move with it, because a hot journal left beside the fresh file
// would be rolled back into it.
void DbConnection::quarantineFile(int sqliteCode) {
  if (!pathExists(path_)) return;
  const std::string base = quarantineBase(path_, utcStamp());
  std::string target = base;
  for (int counter = 1; pathExists(target) && counter < 10000; ++counter) {
    target = base + "-" + std::to_string(counter);
  }
  const std::string failed = renameFile(path_, target);
  if (!failed.empty()) {
    ZELK_LOG_ERROR("[DBERR] damaged database file %s (SQLite code %d) could not be moved aside: %s",
                   path_.c_str(), sqliteCode, failed.c_str());
    return;
  }
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::string companion = path_ + suffix;
    if (!pathExists(companion)) continue;
    const std::string companionFailed = renameFile(companion, target + suffix);
    if (!companionFailed.empty()) {
      ZELK_LOG_ERROR("[DBERR] companion %s could not be moved aside: %s", companion.c_str(),
                     companionFailed.c_str());
    }
  }
  ZELK_LOG_ERROR("[DBERR] damaged database file (SQLite code %d) moved aside: %s -> %s",
                 sqliteCode, path_.c_str(), target.c_str());
}

void DbConnection::closeHandle() {
  ZRXGuard guard(lock_.get());
  if (created_ && open_) closeLocked();
}

void DbConnection::closeLocked() {
  {
    std::lock_guard<std::mutex> cacheGuard(cacheMutex_);
    for (auto& entry : cache_) {
      for (sqlite3_stmt* stmt : entry.second) sqlite3_finalize(stmt);
    }
    cache_.clear();
    ++generation_;  // leases still out finalize when they end
  }
  // close_v2 never fails on statements that are still leased: the handle
  // lingers until the last of them is finalized.
  sqlite3* db = handle_.exchange(nullptr);
  if (db != nullptr) sqlite3_close_v2(db);
  open_ = false;
  // Closing rolls back an open transaction. The flag itself stays set, as
  // callers of the transaction methods expect.
  if (inTransaction_) ++rollbacks_;
}

void DbConnection::compact() {
  ZRXGuard guard(lock_.get());
  compactLocked();
}

// VACUUM rewrites the whole file. Rewriting a task database of a million rows
// at every stop and reopen costs far more than the space it gains, so it runs
// only when free pages make up a real share of the file. It never runs inside
// an open transaction (SQLite refuses, and the transaction belongs to a caller).
void DbConnection::compactLocked() {
  sqlite3* db = handle_;
  if (!open_ || db == nullptr) return;
  if (sqlite3_get_autocommit(db) == 0) return;
  std::int64_t freePages = 0;
  std::int64_t pages = 0;
  if (!readPragma(db, "PRAGMA freelist_count", &freePages) ||
      !readPragma(db, "PRAGMA page_count", &pages)) {
    return;
  }
  if (freePages <= 0 || pages <= 0 || freePages * kCompactRatio < pages) return;
  // Errors are ignored: a failed VACUUM leaves the file unchanged.
  sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
}

// ---- statement cache -------------------------------------------------------------

CachedStatement DbConnection::prepareCached(const std::string& sql) {
  int rc = SQLITE_OK;
  return lease(sql, &rc);
}

CachedStatement DbConnection::lease(const std::string& sql, int* rc) {
  *rc = SQLITE_OK;
  CachedStatement failed;
  if (!open_ && !open()) {
    *rc = SQLITE_CANTOPEN;
    failed.lastCode_ = *rc;
    return failed;
  }
  // Preparing under the cache lock keeps it ordered with closeLocked(), which
  // takes the same lock before it closes the handle.
  std::lock_guard<std::mutex> cacheGuard(cacheMutex_);
  sqlite3* db = handle_;
  if (db == nullptr) {
    *rc = SQLITE_CANTOPEN;
  } else {
    auto found = cache_.find(sql);
    if (found != cache_.end() && !found->second.empty()) {
      sqlite3_stmt* stmt = found->second.back();
      found->second.pop_back();
      return CachedStatement(this, stmt, sql, generation_);
    }
    sqlite3_stmt* stmt = nullptr;
    *rc = sql.size() > static_cast<std::size_t>(INT32_MAX)
              ? SQLITE_TOOBIG
              : sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (*rc == SQLITE_OK && stmt != nullptr) return CachedStatement(this, stmt, sql, generation_);
    sqlite3_finalize(stmt);
    if (*rc == SQLITE_OK) *rc = SQLITE_MISUSE;  // blank text: nothing to run
  }
  failed.lastCode_ = *rc;
  return failed;
}

CachedStatement DbConnection::holdReadTransaction() {
  static const std::string kHoldSql = kProbeSql;
  int rc = SQLITE_OK;
  CachedStatement stmt = lease(kHoldSql, &rc);
  // A schema without rows ends at once and holds nothing, which is harmless.
  if (stmt.valid()) (void)stmt.step();
  return stmt;
}

void DbConnection::returnStatement(const std::string& key, sqlite3_stmt* stmt,
                                   std::uint64_t generation) {
  // Safe even after a close: the handle lingers until its last statement goes.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  std::lock_guard<std::mutex> cacheGuard(cacheMutex_);
  if (generation != generation_) {
    sqlite3_finalize(stmt);
    return;
  }
  auto found = cache_.find(key);
  if (found == cache_.end()) {
    if (cache_.size() >= kMaxCachedTexts) {
      auto victim = cache_.begin();
      for (sqlite3_stmt* old : victim->second) sqlite3_finalize(old);
      cache_.erase(victim);
    }
    found = cache_.emplace(key, std::vector<sqlite3_stmt*>()).first;
  }
  if (found->second.size() >= kMaxFreePerText) {
    sqlite3_finalize(stmt);
    return;
  }
  found->second.push_back(stmt);
}

int DbConnection::runQuery(const std::string& sql, const SqlValues& values, QueryResult* out) {
  int rc = SQLITE_OK;
  CachedStatement stmt = lease(sql, &rc);
  if (!stmt.valid()) return rc;
  if (!stmt.bindAll(values)) return stmt.lastCode() != SQLITE_OK ? stmt.lastCode() : SQLITE_ERROR;
  if (!stmt.collect(out)) return stmt.lastCode() != SQLITE_OK ? stmt.lastCode() : SQLITE_ERROR;
  return SQLITE_OK;
}

int DbConnection::runExecute(const std::string& sql, const SqlValues& values) {
  int rc = SQLITE_OK;
  CachedStatement stmt = lease(sql, &rc);
  if (!stmt.valid()) return rc;
  if (!stmt.bindAll(values)) return stmt.lastCode() != SQLITE_OK ? stmt.lastCode() : SQLITE_ERROR;
  if (!stmt.run()) return stmt.lastCode() != SQLITE_OK ? stmt.lastCode() : SQLITE_ERROR;
  return SQLITE_OK;
}

// ---- statements -----------------------------------------------------------------

std::unique_ptr<QueryResult> DbConnection::query(const std::string& sql) {
  return query(sql, SqlValues());
}

std::unique_ptr<QueryResult> DbConnection::query(const std::string& sql, const SqlValues& values) {
  if (sql.empty()) return nullptr;
  if (!open_ && !open()) return nullptr;
  auto result = std::make_unique<QueryResult>();
  if (runQuery(sql, values, result.get()) != SQLITE_OK) return nullptr;
  return result;
}

std::uint32_t DbConnection::queryWithCode(const std::string& sql,
                                          std::unique_ptr<QueryResult>* out) {
  return queryWithCode(sql, SqlValues(), out);
}

std::uint32_t DbConnection::queryWithCode(const std::string& sql, const SqlValues& values,
                                          std::unique_ptr<QueryResult>* out) {
  if (sql.empty() || out == nullptr) return kCodeQueryNoSql;
  if (!open_) {
    const std::uint32_t code = openWithCode();
    if (code != kCodeOk) return code;
  }
  auto result = std::make_unique<QueryResult>();
  const int rc = runQuery(sql, values, result.get());
  if (rc != SQLITE_OK) return mapSqliteCode(rc);
  *out = std::move(result);
  return kCodeOk;
}

bool DbConnection::execute(const std::string& sql) {
  if (!open_ && !open()) return false;
  if (sql.empty()) return false;
  sqlite3* db = handle_;
  if (db == nullptr) return false;
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool DbConnection::execute(const std::string& sql, const SqlValues& values) {
  if (values.empty()) return execute(sql);
  if (!open_ && !open()) return false;
  if (sql.empty()) return false;
  return runExecute(sql, values) == SQLITE_OK;
}

std::uint32_t DbConnection::executeWithCode(const std::string& sql) {
  if (!open_) {
    const std::uint32_t code = openWithCode();
    if (code != kCodeOk) return code;
  }
  sqlite3* db = handle_;
  if (db == nullptr) return kCodeStatementFailed;
  return mapSqliteCode(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
}

std::uint32_t DbConnection::executeWithCode(const std::string& sql, const SqlValues& values) {
  if (values.empty()) return executeWithCode(sql);
  if (!open_) {
    const std::uint32_t code = openWithCode();
    if (code != kCodeOk) return code;
  }
  if (sql.empty()) return kCodeStatementFailed;
  return mapSqliteCode(runExecute(sql, values));
}

// ---- transactions ---------------------------------------------------------------

bool DbConnection::beginTransaction() {
  ZRXGuard guard(lock_.get());
  if (inTransaction_) return true;
  // IMMEDIATE takes the file's write lock at the start, waiting for it within
  // the busy timeout. A deferred transaction whose first statement reads
  // (every "update when it exists, else insert" write does) would instead
  // fail at once with SQLITE_BUSY when another process committed in between,
  // without any wait.
  if (!execute("BEGIN IMMEDIATE transaction")) return false;
  inTransaction_ = true;
  return true;
}

bool DbConnection::commitTransaction(bool rollbackOnFailure) {
  ZRXGuard guard(lock_.get());
  if (!inTransaction_) return true;
  if (execute("COMMIT transaction")) {
    inTransaction_ = false;
    return true;
  }
  // Without a roll back the open transaction is left to SQLite, which may
  // have rolled it back itself; the flag is cleared either way.
  if (rollbackOnFailure) (void)execute("ROLLBACK transaction");
  inTransaction_ = false;
  ++rollbacks_;
  return false;
}

bool DbConnection::rollbackTransaction() {
  ZRXGuard guard(lock_.get());
  if (!inTransaction_) return true;
  const bool rolledBack = execute("ROLLBACK transaction");
  inTransaction_ = false;
  ++rollbacks_;
  return rolledBack;
}

bool DbConnection::inTransaction() const { return inTransaction_; }

bool DbConnection::runAtomically(const std::function<bool()>& body) {
  ZRXGuard guard(lock_.get());
  if (inTransaction_) {
    if (!execute("SAVEPOINT zelkdb_atomic")) return false;
    if (body()) return execute("RELEASE zelkdb_atomic");
    (void)execute("ROLLBACK TO zelkdb_atomic; RELEASE zelkdb_atomic");
    return false;
  }
  if (!execute("BEGIN IMMEDIATE transaction")) return false;
  if (body() && execute("COMMIT transaction")) return true;
  (void)execute("ROLLBACK transaction");
  return false;
}

// ---- accessors ------------------------------------------------------------------

sqlite3* DbConnection::rawHandle() const { return handle_; }

std::uint64_t DbConnection::openGeneration() const {
  std::lock_guard<std::mutex> cacheGuard(cacheMutex_);
  return open_ ? generation_ + 1 : 0;
}

std::int64_t DbConnection::lastInsertRowId() const {
  sqlite3* db = handle_;
  return db != nullptr ? static_cast<std::int64_t>(sqlite3_last_insert_rowid(db)) : 0;
}

int DbConnection::changes() const {
  sqlite3* db = handle_;
  return db != nullptr ? sqlite3_changes(db) : 0;
}

// ---- schema probes --------------------------------------------------------------

std::uint32_t tableExists(sqlite3* db, const std::string& table, bool* exists) {
  Statement stmt;
  if (stmt.prepare(db, "select * from sqlite_master where type = 'table' and name = ?") !=
          SQLITE_OK ||
      !stmt.bindAll({sqlText(table)})) {
    return kCodeStatementFailed;
  }
  if (stmt.step()) {
    if (exists != nullptr) *exists = true;
    return kCodeOk;
  }
  if (!stmt.succeeded()) return kCodeStatementFailed;
  if (exists != nullptr) *exists = false;
  return kCodeOk;
}

std::uint32_t columnExists(sqlite3* db, const std::string& table, const std::string& column,
                           bool* exists) {
  bool tableFound = false;
  const std::uint32_t code = tableExists(db, table, &tableFound);
  if (code != kCodeOk) return code;
  if (!tableFound) return kCodeStatementFailed;
  const int rc = sqlite3_table_column_metadata(db, nullptr, table.c_str(), column.c_str(), nullptr,
                                               nullptr, nullptr, nullptr, nullptr);
  if (rc == SQLITE_ERROR) {
    if (exists != nullptr) *exists = false;
    return kCodeOk;
  }
  if (rc == SQLITE_OK) {
    if (exists != nullptr) *exists = true;
    return kCodeOk;
  }
  return kCodeStatementFailed;
}

std::uint32_t addColumn(sqlite3* db, const std::string& table, const std::string& column,
                        const std::string& type) {
  // Table, column and type are chosen by the library, never taken from callers.
  const std::string sql = "ALTER TABLE " + sqlIdentifier(table) + " ADD COLUMN " + column + " " +
                          type;
  Statement stmt;
  if (stmt.prepare(db, sql) != SQLITE_OK || !stmt.valid()) return kCodeStatementFailed;
  return stmt.run() ? kCodeOk : kCodeStatementFailed;
}

}  // namespace zelkdb
