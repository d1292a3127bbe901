// The table "native_tasks" of the main database: which user owns which task.
//
// The main-database object owns the one instance and attaches it as
// "native_tasks" on the main connection.
#ifndef ZELKDB_MAINDB_NATIVETASKSTABLE_H_
#define ZELKDB_MAINDB_NATIVETASKSTABLE_H_

#include <string>
#include <utility>
#include <vector>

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

  // Row operations. Rows are named by taskuid; values are bound. Reads answer
  // true when a row was found (outputs unchanged otherwise); lists answer
  // false only when the query fails; writes answer whether the statement ran.

  // Inserts (taskUid, userId) unless the task has an owner already, which
  // stays; true in both cases when the statement ran.
  [[nodiscard]] bool addOwnerIfAbsent(const std::string& taskUid, const std::string& userId);
  [[nodiscard]] bool getOwner(const std::string& taskUid, std::string* userId);
  [[nodiscard]] bool deleteTask(const std::string& taskUid);
  // Appends (taskuid, userid) of every row.
  [[nodiscard]] bool listOwners(std::vector<std::pair<std::string, std::string>>* owners);
  // Appends the taskuid of every row owned by `userId`.
  [[nodiscard]] bool listTasksOfUser(const std::string& userId, std::vector<std::string>* taskUids);
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_NATIVETASKSTABLE_H_
