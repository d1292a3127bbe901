// The table "backup_setting" of the main database: per task and task type the
// settings page's choices (notification, scheme, cleanup, sources and
// destinations as shown, items to skip, restore version, date and path).
//
// The main-database object owns the one instance and attaches it as
// "backup_setting" on the main connection.
#ifndef ZELKDB_MAINDB_SETTINGTABLE_H_
#define ZELKDB_MAINDB_SETTINGTABLE_H_

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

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

  // Row operations
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_SETTINGTABLE_H_
