// The table "backup_setting" of the main database: per task and task type the
// settings page's choices (notification, scheme, cleanup, sources and
// destinations as shown, items to skip, restore version, date and path).
//
// The main-database object owns the one instance and attaches it as
// "backup_setting" on the main connection.
#ifndef ZELKDB_MAINDB_SETTINGTABLE_H_
#define ZELKDB_MAINDB_SETTINGTABLE_H_

#include <cstdint>
#include <string>

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

// One row of "backup_setting" in memory.
struct SettingRow {
  bool delitem = false;
  int notice = 0;
  int tasktype = 0;
  std::int32_t vid = 0;
  std::int64_t date = 0;
  std::string taskid;
  std::string type;
  std::string way;
  std::string clean;
  std::string zone;
  std::string srcinfo;   // entries joined with ","
  std::string destinfo;  // entries joined with ","
  std::string email;
  std::string items;     // entries joined with ":"
  std::string path;
};

class SettingTable : public TableBase {
 public:
  // Table name in the main database file.
  static constexpr const char* kTableName = "backup_setting";
  // The column names handed to the add-missing-columns step after CREATE.
  static constexpr const char* kColumnList =
      "taskid,tasktype,notice,type,way,clean,zone,srcinfo,destinfo,email,items,date,vid,path,delitem";

  // Creates the table when missing and adds listed columns that an older
  // file lacks. True when both steps succeed.
  bool createTable() override;

  // Row operations. A row is named by (taskid, tasktype); values are bound.
  // Reads answer true when a row was found (outputs unchanged otherwise).

  [[nodiscard]] bool getRow(const std::string& taskId, int taskType, SettingRow* row);
  // Updates the (taskid, tasktype) row when there is one, else inserts it.
  [[nodiscard]] bool writeRow(const SettingRow& row);
  [[nodiscard]] bool getNotice(const std::string& taskId, int taskType, int* notice);
  // Deletes the rows of every type of the task.
  [[nodiscard]] bool deleteTask(const std::string& taskId);
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_SETTINGTABLE_H_
