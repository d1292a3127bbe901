// Base of every table object: binds a table name to the connection of its
// file, creates the table when attached, adds columns that tables made by
// older versions lack, and gives subclasses a TableHandle to build statements.
//
// Objects are created by their owner, attached, used and deleted. A table never
// owns its connection.
#ifndef ZELKDB_SQLITE_TABLEBASE_H_
#define ZELKDB_SQLITE_TABLEBASE_H_

#include <initializer_list>
#include <memory>
#include <string>

#include "ZELKDB/sqlite/TableHandle.h"

namespace zelkdb {

class DbConnection;

class TableBase {
 public:
  TableBase() = default;
  virtual ~TableBase();
  TableBase(const TableBase&) = delete;
  TableBase& operator=(const TableBase&) = delete;

  // "drop table if exists NAME".
  virtual bool dropTable();
  // For each comma-separated name (empty pieces included): probe it with
  // "select NAME from TABLE LIMIT 1" and add it untyped when the probe fails.
  virtual bool ensureColumns(std::string names);
  // Stores name and connection, makes the handle and runs createTable().
  // False (and no handle) for a null connection or an empty name.
  virtual bool attach(const std::string& name, DbConnection* connection);
  // Creates the table, its indexes and missing columns (every subclass).
  virtual bool createTable() = 0;

  const std::string& name() const { return name_; }
  DbConnection* connection() const { return connection_; }
  // Null until attached.
  TableHandle* handle() const { return handle_.get(); }

 protected:
  // The create-step pattern: create with `columns`, create each
  // {columns, index name} pair ignoring failures, then ensureColumns(ensure).
  struct IndexDef {
    const char* columns;
    const char* name;
  };
  bool createWith(const std::string& columns, std::initializer_list<IndexDef> indexes,
                  const std::string& ensureList);

 private:
  std::string name_;
  DbConnection* connection_ = nullptr;  // not owned
  std::unique_ptr<TableHandle> handle_;
};

}  // namespace zelkdb

#endif  // ZELKDB_SQLITE_TABLEBASE_H_
