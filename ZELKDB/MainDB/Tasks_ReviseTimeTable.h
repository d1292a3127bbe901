// The table "task_updata_time" of the main database: per task the change times
// of its settings (revisetime) and of its other information
// (otherInfoRevisetime), with which the client decides whether its copy is current.
//
// The main-database object owns the one instance and attaches it as
// "task_updata_time" on the main connection.
#ifndef ZELKDB_MAINDB_TASKS_REVISETIMETABLE_H_
#define ZELKDB_MAINDB_TASKS_REVISETIMETABLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBRecords.h"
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

  // Row operations (rows named by taskuid, values bound). Reads answer true
  // when a row was found (outputs unchanged otherwise).

  [[nodiscard]] bool hasRow(const std::string& taskUid);
  [[nodiscard]] bool insertTimes(const std::string& taskUid, std::int64_t reviseTime,
                                 std::int64_t otherInfoReviseTime);
  // True also when no row matched.
  [[nodiscard]] bool updateTimes(const std::string& taskUid, std::int64_t reviseTime,
                                 std::int64_t otherInfoReviseTime);
  [[nodiscard]] bool getTimes(const std::string& taskUid, std::int64_t* reviseTime,
                              std::int64_t* otherInfoReviseTime);
  // Appends one record per row (taskuid, empty second text, the two times);
  // false only when the query fails.
  [[nodiscard]] bool listAll(std::vector<type_ZELK_TASKUID_DATATIME>* times);
  [[nodiscard]] bool deleteRow(const std::string& taskUid);
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_TASKS_REVISETIMETABLE_H_
