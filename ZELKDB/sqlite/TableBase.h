// Base of every table object: binds a table name to the connection of its
// file, creates the table when attached, adds columns that tables made by
// older versions lack, and gives subclasses a TableHandle to build statements.
//
// Objects are created by their owner, attached, used and deleted. A table never
// owns its connection.
#ifndef ZELKDB_SQLITE_TABLEBASE_H_
#define ZELKDB_SQLITE_TABLEBASE_H_

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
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

  // "drop table if exists NAME". SQLite refuses a drop ("table is locked")
  // while another statement of the same connection is running, which other
  // threads' reads do: the drop is tried again, with a short sleep between
  // tries, until it goes through or kDropWaitMs have passed. Never call it
  // while this thread itself holds a running statement of the connection.
  virtual bool dropTable();
  static constexpr int kDropWaitMs = 12000;
  // For each comma-separated name (empty pieces included): probe it with
  // "select NAME from TABLE LIMIT 1" and add it untyped when the probe fails.
  // A list that succeeded is not probed again until the connection closes
  // (or the table is dropped through this object): readers that ensure their
  // columns before every select probe once per open, not once per read.
  virtual bool ensureColumns(std::string names);
  // Stores name and connection, makes the handle and runs createTable().
  // False (and no handle) for a null connection or an empty name.
  virtual bool attach(const std::string& name, DbConnection* connection);
  // Creates the table, its indexes and missing columns (every subclass).
  virtual bool createTable() = 0;
  // Runs createTable() again when a transaction of the connection ended
  // without its commit since the table was last created: a table created
  // inside it is gone. True at once otherwise. Owners call it before handing
  // the object out again.
  bool recreateAfterRollback();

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
  bool probeColumns(const std::string& names);

  std::string name_;
  DbConnection* connection_ = nullptr;  // not owned
  std::unique_ptr<TableHandle> handle_;
  std::mutex ensuredMutex_;  // guards the two members below
  std::string ensuredList_;  // the last list that succeeded
  std::uint64_t ensuredGeneration_ = 0;  // the connection's open generation then
  std::uint64_t ensuredRollbacks_ = 0;   // and its roll-back count
  std::atomic<std::uint64_t> createdRollbacks_{0};  // roll-back count at the last create
};

}  // namespace zelkdb

#endif  // ZELKDB_SQLITE_TABLEBASE_H_
