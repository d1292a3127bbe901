// The table "native_tasks" of the main database: which user owns which task.
//
// The main-database object owns the one instance and attaches it as
// "native_tasks" on the main connection.
#ifndef ZELKDB_MAINDB_NATIVETASKSTABLE_H_
#define ZELKDB_MAINDB_NATIVETASKSTABLE_H_

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class NativeTasksTable : public TableBase {
 public:
  // Table name in the main database file.
  static constexpr const char* kTableName = "native_tasks";
  // The column names handed to the add-missing-columns step after CREATE.
  static constexpr const char* kColumnList =
      "taskuid,userid";

  // Creates the table when missing and adds listed columns that an older
  // file lacks. True when both steps succeed.
  bool createTable() override;

  // Row operations
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_NATIVETASKSTABLE_H_
