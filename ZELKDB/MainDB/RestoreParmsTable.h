// The table "restore_params" of the main database: the parameters of a restore
// prepared in the user interface (version, source, destination, target path
// and the chosen items with their types), one row per task uid.
//
// The main-database object owns the one instance and attaches it as
// "restore_params" on the main connection.
#ifndef ZELKDB_MAINDB_RESTOREPARMSTABLE_H_
#define ZELKDB_MAINDB_RESTOREPARMSTABLE_H_

#include <cstdint>
#include <string>

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

// One row of "restore_params" in memory.
struct RestoreParamsRow {
  std::string tid;
  std::int32_t isroot = 0;
  std::int32_t iversion = 0;
  std::int32_t type = 0;
  std::int32_t strategy = 0;
  std::int32_t itemcount = 0;
  std::string srcid;
  std::string destid;
  std::string path;
  std::string files;      // item names joined with "|"
  std::string filetypes;  // item types as decimal numbers joined with "|"
};

class RestoreParmsTable : public TableBase {
 public:
  // Table name in the main database file.
  static constexpr const char* kTableName = "restore_params";
  // The column names handed to the add-missing-columns step after CREATE.
  static constexpr const char* kColumnList =
      "tid,isroot,iversion,type,strategy,itemcount,srcid,destid,path,files,filetypes";

  // Creates the table when missing and adds listed columns that an older
  // file lacks. True when both steps succeed.
  bool createTable() override;

  // Row operations. A row is named by tid; values are bound.

  // Updates the tid's row when there is one, else inserts it.
  [[nodiscard]] bool writeRow(const RestoreParamsRow& row);
  // True when a row was found (output unchanged otherwise).
  [[nodiscard]] bool getRow(const std::string& tid, RestoreParamsRow* row);
  [[nodiscard]] bool deleteRow(const std::string& tid);
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_RESTOREPARMSTABLE_H_
