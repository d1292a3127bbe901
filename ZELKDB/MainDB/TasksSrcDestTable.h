// The table "tasks_src_dest" of the main database: per task uid and direction
// ("backup" or "recovery") the flattened source and destination paths and
// ids, the time range of the last backup, the version and the restore flags.
//
// The main-database object owns the one instance and attaches it as
// "tasks_src_dest" on the main connection.
#ifndef ZELKDB_MAINDB_TASKSSRCDESTTABLE_H_
#define ZELKDB_MAINDB_TASKSSRCDESTTABLE_H_

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class TasksSrcDestTable : public TableBase {
 public:
  // Table name in the main database file.
  static constexpr const char* kTableName = "tasks_src_dest";
  // The column names handed to the add-missing-columns step after CREATE.
  static constexpr const char* kColumnList =
      "uid,type,src,srcids,dest,destids,idflags,backupfromtime,backuptotime,version,original";
  // isdestgroup is added (typed "blob(0)") by the main database's start-up
  // migration, so it is not in the column list.

  // Creates the table when missing and adds listed columns that an older
  // file lacks. True when both steps succeed.
  bool createTable() override;

  // Row operations
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_TASKSSRCDESTTABLE_H_
