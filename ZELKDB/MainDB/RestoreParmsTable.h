// The table "restore_params" of the main database: the parameters of a restore
// prepared in the user interface (version, source, destination, target path
// and the chosen items with their types), one row per task uid.
//
// The main-database object owns the one instance and attaches it as
// "restore_params" on the main connection.
#ifndef ZELKDB_MAINDB_RESTOREPARMSTABLE_H_
#define ZELKDB_MAINDB_RESTOREPARMSTABLE_H_

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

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

  // Row operations
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_RESTOREPARMSTABLE_H_
