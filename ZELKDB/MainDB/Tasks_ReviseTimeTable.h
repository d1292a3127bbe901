// The table "task_updata_time" of the main database: per task the change times
// of its settings (revisetime) and of its other information
// (otherInfoRevisetime), with which the client decides whether its copy is current.
//
// The main-database object owns the one instance and attaches it as
// "task_updata_time" on the main connection.
#ifndef ZELKDB_MAINDB_TASKS_REVISETIMETABLE_H_
#define ZELKDB_MAINDB_TASKS_REVISETIMETABLE_H_

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class Tasks_ReviseTimeTable : public TableBase {
 public:
  // Table name in the main database file.
  static constexpr const char* kTableName = "task_updata_time";
  // The column names handed to the add-missing-columns step after CREATE.
  static constexpr const char* kColumnList =
      "taskuid,revisetime,otherInfoRevisetime";

  // Creates the table when missing and adds listed columns that an older
  // file lacks. True when both steps succeed.
  bool createTable() override;

  // Row operations
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_TASKS_REVISETIMETABLE_H_
