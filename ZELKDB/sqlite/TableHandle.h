// Assembles the library's statements from clause texts and runs them on the
// table's connection. Text, blob and number values are never written into the
// statement text: the clause texts carry "?" placeholders and the values are
// bound in order. Only table names, column lists and fixed numbers go into
// statement text.
#ifndef ZELKDB_SQLITE_TABLEHANDLE_H_
#define ZELKDB_SQLITE_TABLEHANDLE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "ZELKDB/sqlite/QueryResult.h"
#include "ZELKDB/sqlite/SqlValue.h"
#include "ZELKDB/sqlite/Statement.h"

namespace zelkdb {

class DbConnection;

class TableHandle {
 public:
  TableHandle(DbConnection* connection, std::string name);

  bool bound() const { return bound_; }
  const std::string& name() const { return name_; }
  DbConnection* connection() const { return connection_; }
  // The table name as it must be written into statement text: quoted when it
  // is not a bare identifier (per-version tables of negative versions are
  // named like "file_-2"). Subclasses building their own texts use this.
  std::string sqlName() const;

  // "create table if not exists NAME(COLUMNS)".
  bool createTable(const std::string& columns);
  // "create index INDEX on NAME(COLUMNS)". Index names are global within a
  // file: when `indexName` already belongs to another table, the index is
  // created as NAME + "_" + indexName instead, so every table gets its index.
  bool createIndex(const std::string& columns, const std::string& indexName);

  bool insert(const std::string& columns, const std::string& values,
              const SqlValues& binds = {});
  // A null condition deletes every row; an empty one builds " where ;" (fails).
  bool deleteRows(const char* condition, const SqlValues& binds = {});
  bool update(const std::string& assignments, const std::string& condition,
              const SqlValues& binds = {});
  std::uint32_t updateWithCode(const std::string& assignments, const std::string& condition,
                               const SqlValues& binds = {});
  std::unique_ptr<QueryResult> select(const std::string& columns, const std::string& condition,
                                      const SqlValues& binds = {});
  std::unique_ptr<QueryResult> selectUnion(const std::string& columnsA,
                                           const std::string& conditionA,
                                           const std::string& columnsB,
                                           const std::string& conditionB,
                                           const SqlValues& binds = {});
  std::uint32_t selectWithCode(const std::string& columns, const std::string& condition,
                               std::unique_ptr<QueryResult>* out, const SqlValues& binds = {});

  // Runners: check the handle is bound and the text is not empty, append ";"
  // and run on the connection (which reopens itself when closed).
  bool execute(const std::string& sql, const SqlValues& binds = {});
  std::unique_ptr<QueryResult> query(const std::string& sql, const SqlValues& binds = {});
  std::uint32_t queryWithCode(const std::string& sql, std::unique_ptr<QueryResult>* out,
                              const SqlValues& binds = {});
  std::uint32_t executeWithCode(const std::string& sql, const SqlValues& binds = {});

  // A cached statement for hot paths that step rows themselves; `sql` is the
  // whole statement text (no ";" appended). Invalid when unbound.
  CachedStatement prepare(const std::string& sql);

 private:
  bool bound_ = false;
  DbConnection* connection_ = nullptr;  // not owned; owned by the table's owner
  std::string name_;
};

}  // namespace zelkdb

#endif  // ZELKDB_SQLITE_TABLEHANDLE_H_
