/*
 * Wraps SQLite prepared statements: binding values, stepping, reading columns and releasing the
 * handle. The StatementView methods work on a shared stmt_ and record each bind or step result in
 * lastCode_, while done_ tells a finished run from a failed one. Statement prepares its own handle
 * and finalizes it; CachedStatement holds one leased from a DbConnection and hands it back
 * instead. The usual order is bind, step or collect, then reset before binding again, since SQLite
 * refuses to bind on a statement that is still running.
 */
#include "ZELKDB/sqlite/Statement.h"

#include <sqlite3.h>

#include <climits>
#include <utility>
#include <variant>

#include "ZELKDB/sqlite/DbConnection.h"
#include "ZELKDB/sqlite/QueryResult.h"

namespace zelkdb {

// ---- StatementView -----------------------------------------------------------

bool StatementView::bindAll(const SqlValues& values) {
  if (stmt_ == nullptr) return false;
  // A count that does not match the placeholders is a caller's mistake; binding
  // fewer values would silently store NULLs.
  if (static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt_)) != values.size()) {
    lastCode_ = SQLITE_RANGE;
    return false;
  }
  // SQLite numbers parameters from 1, hence the + 1. The first value that fails ends the loop with
  // its code in lastCode_; the values before it stay bound.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!bind(static_cast<int>(i) + 1, values[i])) return false;
  }
  return true;
}

bool StatementView::bind(int index, const SqlValue& value) {
  if (stmt_ == nullptr) return false;
  int rc = SQLITE_MISUSE;
  if (std::holds_alternative<SqlNull>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(*number));
  } else if (const auto* real = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(stmt_, index, *real);
  } else if (const auto* text = std::get_if<std::string_view>(&value)) {
    // The length goes to SQLite as an int, so a longer text would be cut or turn negative in the
    // cast.
    if (text->size() > static_cast<std::size_t>(INT_MAX)) {
      rc = SQLITE_TOOBIG;
    } else {
      // A default-constructed view has null data; SQLite would bind that as
      // NULL, but the value is an empty text.
      const char* data = text->data() != nullptr ? text->data() : "";
      rc = sqlite3_bind_text(stmt_, index, data, static_cast<int>(text->size()), SQLITE_STATIC);
    }
  } else if (const auto* blob = std::get_if<SqlBlob>(&value)) {
    if (blob->size < 0 || (blob->data == nullptr && blob->size > 0)) {
      rc = SQLITE_MISUSE;
    } else if (blob->size == 0) {
      // sqlite3_bind_blob with a null pointer binds NULL, so an empty blob is bound as a
      // zero-length one to stay distinct from NULL.
      rc = sqlite3_bind_zeroblob(stmt_, index, 0);
    } else {
      rc = sqlite3_bind_blob(stmt_, index, blob->data, blob->size, SQLITE_STATIC);
    }
  }
  lastCode_ = rc;
  return rc == SQLITE_OK;
}

// True means only that a row is ready to read. False covers both the normal end and an error;
// done_ is set only for SQLITE_DONE, so callers can tell the two apart.
bool StatementView::step() {
  done_ = false;
  if (stmt_ == nullptr) return false;
  lastCode_ = sqlite3_step(stmt_);
  if (lastCode_ == SQLITE_ROW) return true;
  done_ = lastCode_ == SQLITE_DONE;
  return false;
}

// A statement that yields a row counts as successful here too. Only one step is made, so the
// remaining rows are not visited and the statement stays active until it is reset.
bool StatementView::run() {
  if (step()) return true;
  return succeeded();
}

int StatementView::columnCount() const {
  return stmt_ != nullptr ? sqlite3_column_count(stmt_) : 0;
}

// Ask this before reading the column in another form: SQLite leaves the reported type undefined
// once a read has converted the value.
bool StatementView::isNull(int column) const {
  return stmt_ == nullptr || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t StatementView::int64(int column) const {
  return stmt_ != nullptr ? static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column)) : 0;
}

int StatementView::int32(int column) const {
  return stmt_ != nullptr ? sqlite3_column_int(stmt_, column) : 0;
}

double StatementView::real(int column) const {
  return stmt_ != nullptr ? sqlite3_column_double(stmt_, column) : 0.0;
}

// The view points into SQLite's own buffer and holds until the next step, reset or finalize, or
// until the same column is converted to another form. NULL and empty text both come back as an
// empty view; isNull() separates them.
std::string_view StatementView::text(int column) const {
  if (stmt_ == nullptr) return {};
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (data == nullptr) return {};
  // The byte count is asked for after sqlite3_column_text, so that it measures the UTF-8 form even
  // when the value was a number or UTF-16 text.
  return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

const void* StatementView::blob(int column) const {
  return stmt_ != nullptr ? sqlite3_column_blob(stmt_, column) : nullptr;
}

int StatementView::bytes(int column) const {
  return stmt_ != nullptr ? sqlite3_column_bytes(stmt_, column) : 0;
}

const char* StatementView::columnName(int column) const {
  if (stmt_ == nullptr) return "";
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? name : "";
}

// Replaces whatever `out` held with the column names and all rows still to come; a row already
// stepped over is not included. When a step fails midway the result is false, but `out` keeps the
// rows read so far.
bool StatementView::collect(QueryResult* out) {
  if (stmt_ == nullptr || out == nullptr) return false;
  const int columns = columnCount();
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(columns));
  for (int column = 0; column < columns; ++column) names.emplace_back(columnName(column));
  out->setColumns(std::move(names));
  while (step()) {
    out->beginRow();
    for (int column = 0; column < columns; ++column) {
      // The type is tested before the text is read, because a null text pointer alone does not
      // prove that the value is NULL.
      if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
        out->appendNull();
        continue;
      }
      // Every value is read as text, as sqlite3_get_table would hand it out.
      const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
      const int size = sqlite3_column_bytes(stmt_, column);
      if (data == nullptr) {
        out->appendCell("", 0);  // an empty blob reads as empty text
      } else {
        out->appendCell(data, static_cast<std::size_t>(size));
      }
    }
  }
  return succeeded();
}

// Makes the statement ready to run again but keeps its bound values. sqlite3_reset repeats the
// error of the last step, so its result is ignored and lastCode_ is left as it was.
void StatementView::reset() {
  if (stmt_ != nullptr) sqlite3_reset(stmt_);
  done_ = false;
}

// ---- Statement ------------------------------------------------------------------

Statement::~Statement() { finalize(); }

Statement::Statement(Statement&& other) noexcept {
  stmt_ = std::exchange(other.stmt_, nullptr);
  done_ = std::exchange(other.done_, false);
  lastCode_ = std::exchange(other.lastCode_, 0);
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    finalize();
    stmt_ = std::exchange(other.stmt_, nullptr);
    done_ = std::exchange(other.done_, false);
    lastCode_ = std::exchange(other.lastCode_, 0);
  }
  return *this;
}

// Compiles only the first statement of the text, since no tail is requested. Empty or comment-only
// text gives SQLITE_OK with stmt_ still null, so a good code alone does not mean there is
// something to step.
int Statement::prepare(sqlite3* db, std::string_view sql) {
  // Releases the earlier statement first; overwriting stmt_ would leak it.
  finalize();
  if (db == nullptr) {
    lastCode_ = SQLITE_MISUSE;
  } else if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    lastCode_ = SQLITE_TOOBIG;
  } else {
    const char* data = sql.data() != nullptr ? sql.data() : "";
    lastCode_ = sqlite3_prepare_v2(db, data, static_cast<int>(sql.size()), &stmt_, nullptr);
  }
  if (lastCode_ != SQLITE_OK) finalize();
  return lastCode_;
}

int Statement::prepare16(sqlite3* db, std::u16string_view sql) {
  finalize();
  if (db == nullptr) {
    lastCode_ = SQLITE_MISUSE;
  } else if (sql.size() > static_cast<std::size_t>(INT_MAX / 2)) {
    lastCode_ = SQLITE_TOOBIG;
  } else {
    const char16_t* data = sql.data() != nullptr ? sql.data() : u"";
    lastCode_ = sqlite3_prepare16_v2(db, data, static_cast<int>(sql.size() * 2), &stmt_, nullptr);
  }
  if (lastCode_ != SQLITE_OK) finalize();
  return lastCode_;
}

// Leaves lastCode_ alone, which lets prepare() clean up after a failure and still return the
// cause.
void Statement::finalize() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  done_ = false;
}

// ---- CachedStatement ------------------------------------------------------------

CachedStatement::CachedStatement(DbConnection* owner, sqlite3_stmt* stmt, std::string key,
                                 std::uint64_t generation)
    : owner_(owner), key_(std::move(key)), generation_(generation) {
  stmt_ = stmt;
}

CachedStatement::~CachedStatement() { giveBack(); }

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      key_(std::move(other.key_)),
      generation_(other.generation_) {
  // Emptying the source means its destructor has nothing to return, so the handle goes back to the
  // cache once.
  stmt_ = std::exchange(other.stmt_, nullptr);
  done_ = std::exchange(other.done_, false);
  lastCode_ = std::exchange(other.lastCode_, 0);
}

CachedStatement& CachedStatement::operator=(CachedStatement&& other) noexcept {
  if (this != &other) {
    // Must run before the members are overwritten: the old statement is returned under its own key
    // and generation.
    giveBack();
    owner_ = std::exchange(other.owner_, nullptr);
    key_ = std::move(other.key_);
    generation_ = other.generation_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    done_ = std::exchange(other.done_, false);
    lastCode_ = std::exchange(other.lastCode_, 0);
  }
  return *this;
}

// Ends the lease; a second call finds stmt_ null and does nothing. The owner is reached through a
// plain pointer, so the connection must outlive its leases. The generation travels along so that
// the connection can recognise a statement leased before its handle was closed.
void CachedStatement::giveBack() {
  if (stmt_ != nullptr) {
    if (owner_ != nullptr) {
      owner_->returnStatement(key_, stmt_, generation_);
    } else {
      sqlite3_finalize(stmt_);
    }
  }
  stmt_ = nullptr;
  owner_ = nullptr;
  done_ = false;
}

}  // namespace zelkdb
