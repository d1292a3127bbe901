/*
 * Turns clause texts into whole SQL statements and sends them to the connection. Every builder
 * joins its pieces with sqlName() and ends in one of four runners, which refuse an unbound handle
 * or an empty text. The plain runners report failure as false or null, the WithCode ones as a
 * result code. Clause texts are inserted as they stand, so callers must keep the order of their
 * binds equal to the order of the placeholders in the finished text.
 */
#include "ZELKDB/sqlite/TableHandle.h"

#include <utility>

#include "ZELKDB/sqlite/DbConnection.h"
#include "ZELKDB/sqlite/ResultCodes.h"
#include "ZELKDB/sqlite/SqlIdentifier.h"

namespace zelkdb {

namespace {

// Finds an index of this name that belongs to another table. Index names are
// compared as SQLite compares identifiers (case-insensitive).
constexpr char kIndexOfOtherTableSql[] =
    "select 1 from sqlite_master where type = 'index' and name = ? COLLATE NOCASE "
    "and tbl_name <> ? COLLATE NOCASE";

}  // namespace

// bound_ tests the parameter `name` before name_ moves from it. Members initialize in declaration
// order, so bound_ has to stay declared ahead of name_.
TableHandle::TableHandle(DbConnection* connection, std::string name)
    : bound_(connection != nullptr && !name.empty()),
      connection_(connection),
      name_(std::move(name)) {}

std::string TableHandle::sqlName() const { return sqlIdentifier(name_); }

// A table that exists already counts as success even if its columns differ, which is why TableBase
// adds missing columns separately.
bool TableHandle::createTable(const std::string& columns) {
  std::string sql = "create table if not exists " + sqlName();
  if (!columns.empty()) sql += "(" + columns + ")";
  return execute(sql);
}

bool TableHandle::createIndex(const std::string& columns, const std::string& indexName) {
  if (!bound_ || connection_ == nullptr || indexName.empty()) return false;
  // An index name taken by another table in the same file would make this
  // table go without its index; such a table gets its own, prefixed name.
  // Indexes that files already hold keep their names.
  std::string effectiveName = indexName;
  // If "idx" belongs to table "a", creating it for "b" yields "b_idx". An index of that name on
  // this same table is not counted as taken, so the create below then fails and returns false. A
  // failed lookup (null) keeps the requested name.
  std::unique_ptr<QueryResult> taken =
      connection_->query(kIndexOfOtherTableSql, {sqlText(indexName), sqlText(name_)});
  if (taken != nullptr && taken->rowCount() > 0) effectiveName = name_ + "_" + indexName;
  return execute("create index " + sqlIdentifier(effectiveName) + " on " + sqlName() + "(" +
                 columns + ")");
}

bool TableHandle::insert(const std::string& columns, const std::string& values,
                         const SqlValues& binds) {
  return execute("insert into " + sqlName() + "(" + columns + ") " + "values" + "(" + values + ")",
                 binds);
}

bool TableHandle::deleteRows(const char* condition, const SqlValues& binds) {
  std::string sql = "delete from " + sqlName();
  // Any given condition is appended, even an empty one (which then fails).
  if (condition != nullptr) sql += std::string(" where ") + condition;
  return execute(sql, binds);
}

// The values for `assignments` come first in binds, then those for `condition`: "status=?,code=?"
// with "id=?" takes three values, the id last. An empty condition updates every row.
bool TableHandle::update(const std::string& assignments, const std::string& condition,
                         const SqlValues& binds) {
  std::string sql = "update " + sqlName() + " set " + assignments;
  if (!condition.empty()) sql += " where " + condition;
  return execute(sql, binds);
}

std::uint32_t TableHandle::updateWithCode(const std::string& assignments,
                                          const std::string& condition, const SqlValues& binds) {
  std::string sql = "update " + sqlName() + " set " + assignments;
  if (!condition.empty()) sql += " where " + condition;
  return executeWithCode(sql, binds);
}

std::unique_ptr<QueryResult> TableHandle::select(const std::string& columns,
                                                 const std::string& condition,
                                                 const SqlValues& binds) {
  std::string sql = "select " + columns + " from " + sqlName();
  if (!condition.empty()) sql += " where " + condition;
  return query(sql, binds);
}

// One bind list serves both halves, in the order columnsA, conditionA, columnsB, conditionB. Both
// column lists need the same length, and a row that matches both conditions appears twice, since
// "union all" keeps duplicates.
std::unique_ptr<QueryResult> TableHandle::selectUnion(const std::string& columnsA,
                                                      const std::string& conditionA,
                                                      const std::string& columnsB,
                                                      const std::string& conditionB,
                                                      const SqlValues& binds) {
  std::string sql = "select " + columnsA + " from " + sqlName();
  if (!conditionA.empty()) sql += " where " + conditionA;
  sql += " union all ";
  sql += "select " + columnsB + " from " + sqlName();
  if (!conditionB.empty()) sql += " where " + conditionB;
  return query(sql, binds);
}

std::uint32_t TableHandle::selectWithCode(const std::string& columns, const std::string& condition,
                                          std::unique_ptr<QueryResult>* out,
                                          const SqlValues& binds) {
  std::string sql = "select " + columns + " from " + sqlName();
  if (!condition.empty()) sql += " where " + condition;
  return queryWithCode(sql, out, binds);
}

bool TableHandle::execute(const std::string& sql, const SqlValues& binds) {
  if (!bound_ || sql.empty() || connection_ == nullptr) return false;
  return connection_->execute(sql + ";", binds);
}

std::unique_ptr<QueryResult> TableHandle::query(const std::string& sql, const SqlValues& binds) {
  if (!bound_ || sql.empty() || connection_ == nullptr) return nullptr;
  return connection_->query(sql + ";", binds);
}

// On an unbound handle or empty text the code is this library's own and `out` is left untouched.
std::uint32_t TableHandle::queryWithCode(const std::string& sql, std::unique_ptr<QueryResult>* out,
                                         const SqlValues& binds) {
  if (!bound_ || sql.empty() || connection_ == nullptr) return kCodeTableQueryUnbound;
  return connection_->queryWithCode(sql + ";", binds, out);
}

std::uint32_t TableHandle::executeWithCode(const std::string& sql, const SqlValues& binds) {
  if (!bound_ || sql.empty() || connection_ == nullptr) return kCodeTableExecUnbound;
  return connection_->executeWithCode(sql + ";", binds);
}

// The default lease returned here has no statement: valid() and succeeded() are both false.
CachedStatement TableHandle::prepare(const std::string& sql) {
  if (!bound_ || sql.empty() || connection_ == nullptr) return CachedStatement();
  return connection_->prepareCached(sql);
}

}  // namespace zelkdb
