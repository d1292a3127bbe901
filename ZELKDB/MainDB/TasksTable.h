// The table "tasks" of the main database: one row per backup, restore or sync
// task with its names, target cloud, times, state, last error text, strategy,
// schedule and command blobs and the counters of its last run.
//
// The main-database object owns the one instance and attaches it as
// "tasks" on the main connection.
#ifndef ZELKDB_MAINDB_TASKSTABLE_H_
#define ZELKDB_MAINDB_TASKSTABLE_H_

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class TasksTable : public TableBase {
 public:
  // Table name in the main database file.
  static constexpr const char* kTableName = "tasks";
  // The column names handed to the add-missing-columns step after CREATE.
  static constexpr const char* kColumnList =
      "uid,type,name,displayname,createtime,lastexectime,laststarttime,lastrestime,lastresexectime,datasize,cloudtype,clouduid,location,taskPathFromCloud,isvalid,isneedretry,pcid,hostname,file,bversion,status,stoptype,udata,enable,progress,encrypt,isneeddb,rversion,lastfilecount,lastfiletotalcount,lastfilesize,lastfiletotalsize";
  // The command record columns (cmdsize, cmd) are declared in the create
  // text; files made before they existed get them from the main database's
  // start-up migration, so they are not in the column list.

  // Creates the table when missing and adds listed columns that an older
  // file lacks. True when both steps succeed.
  bool createTable() override;

  // Row operations

  // ---- task-row fields written by the version exports (TasksTable_Versions.cpp)
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_TASKSTABLE_H_
