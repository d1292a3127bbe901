// The table "tasks_created_native" of the main database: one row per task that
// was created on this computer.
//
// The main-database object owns the one instance and attaches it as
// "tasks_created_native" on the main connection.
#ifndef ZELKDB_MAINDB_TASKSCREATEDNATIVETABLE_H_
#define ZELKDB_MAINDB_TASKSCREATEDNATIVETABLE_H_

#include <set>
#include <string>

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class TasksCreatedNativeTable : public TableBase {
 public:
  // Table name in the main database file.
  static constexpr const char* kTableName = "tasks_created_native";
  // The column names handed to the add-missing-columns step after CREATE.
  static constexpr const char* kColumnList =
      "taskuid";

  // Creates the table when missing and adds listed columns that an older
  // file lacks. True when both steps succeed.
  bool createTable() override;

  // Row operations (rows named by taskuid, values bound).

  // Inserts the task unless present; true in both cases when the statement ran.
  [[nodiscard]] bool addIfAbsent(const std::string& taskUid);
  [[nodiscard]] bool remove(const std::string& taskUid);
  // True when a row exists.
  [[nodiscard]] bool contains(const std::string& taskUid);
  // Inserts every taskuid into `taskUids`; false only when the query fails.
  [[nodiscard]] bool listAll(std::set<std::string>* taskUids);
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_TASKSCREATEDNATIVETABLE_H_
