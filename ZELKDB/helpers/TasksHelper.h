// Short-lived access to the tasks table for one exported call, with the two
// conversions between the client's task record (_tag_ZELK_TASK_BASE_INFO) and
// the stored row (_tag_ZELK_TASKLIST_INFO), the status numbering tables
// between them, and the task operations that take more than one statement.
//
// A helper holds a pointer to the tasks table, which the main-database object
// owns and which outlives every helper. Made by makeTasksHelper, used once and
// deleted.
#ifndef ZELKDB_HELPERS_TASKSHELPER_H_
#define ZELKDB_HELPERS_TASKSHELPER_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBEnums.h"
#include "ZELKDB/ZELKDBRecords.h"

namespace zelkdb {

class TasksTable;
class ZELKDB;

class TasksHelper {
 public:
  // `tasks` is not null (the factory checks); owned by the main-database object.
  explicit TasksHelper(TasksTable* tasks) : tasks_(tasks) {}
  TasksHelper(const TasksHelper&) = delete;
  TasksHelper& operator=(const TasksHelper&) = delete;

  // The table, for the single-column reads and writes.
  TasksTable& table() const { return *tasks_; }

  // ---- status numbering ---------------------------------------------------------
  // Record taskstatus -> stored status: 1->1, 2,3->3, 5->7, 6->5, 7,8->8,
  // every other value 0.
  static int toStoredTaskStatus(int taskStatus);
  // Stored status -> record taskstatus: 0->4, 1->1, 5->6, 7->5; 8 gives 7 when
  // the row has an error text, else 8; 3 gives 2 when type has a bit of 0x05,
  // else 3 when it has a bit of 0x23, else 0; every other value 0.
  static int fromStoredTaskStatus(int status, int type, bool hasErrorText);

  // ---- conversions ----------------------------------------------------------------
  // The row that addTask writes for `info`: stoptype, udata, isneeddb and
  // rversion are 0; isvalid = (validstate == 0); enable = (enable byte == 1);
  // bversion = curversion; status mapped by toStoredTaskStatus.
  static _tag_ZELK_TASKLIST_INFO toTaskListInfo(const _tag_ZELK_TASK_BASE_INFO& info);
  // Writes the row into the caller's record; fields the row does not carry
  // (policy, and errcode when the error text holds no number) keep their
  // values. An error text of 1 or 2 characters is logged and otherwise ignored.
  static void convertTaskInfoFromDB(const _tag_ZELK_TASKLIST_INFO& row,
                                    _tag_ZELK_TASK_BASE_INFO* info);

  // ---- operations -------------------------------------------------------------------
  // The uid's row converted into `info`; false when there is no row.
  [[nodiscard]] bool getTaskRecord(const std::string& uid, _tag_ZELK_TASK_BASE_INFO* info);
  // Inserts the task, or updates its row keeping the stored isvalid, rversion
  // and, unless info.type is 1, bversion (and everything else updateTaskRow
  // keeps), so that saving a record getTask returned changes no version;
  // udata gets a fresh change stamp.
  [[nodiscard]] bool addTask(const _tag_ZELK_TASK_BASE_INFO& info);
  // isvalid of the row, or a new row holding only uid and isvalid.
  [[nodiscard]] bool writeValidity(const std::string& uid, int valid);
  // encrypt of the row, or a new row holding only uid and encrypt (isvalid
  // takes the column's default, 1).
  [[nodiscard]] bool writeEncrypt(const std::string& uid, const std::string& encrypt);
  // Appends every task, converted; with `withPolicy` each record's policy is
  // read from its strategy (left as constructed when that read fails).
  // False only when the query fails.
  [[nodiscard]] bool listTasks(bool withPolicy, std::vector<_tag_ZELK_TASK_BASE_INFO>* tasks);
  [[nodiscard]] bool listTasksOfType(int type, std::vector<_tag_ZELK_TASK_BASE_INFO>* tasks);
  // Every task grouped by type in ascending order; one entry per type is
  // inserted into `tasks`, an entry already present stays as it was.
  [[nodiscard]] bool listTasksByType(
      std::map<ZELK_TASK_TYPE, std::vector<_tag_ZELK_TASK_BASE_INFO>>* tasks);

 private:
  TasksTable* tasks_;  // not owned
};

// A helper over the tasks table of `db`, or null when `db` is null or has no
// tasks table. Starting the library is the caller's part.
std::unique_ptr<TasksHelper> makeTasksHelper(ZELKDB* db);

}  // namespace zelkdb

#endif  // ZELKDB_HELPERS_TASKSHELPER_H_
