// The table "tasks" of the main database: one row per backup, restore or sync
// task with its names, target cloud, times, state, last error text, strategy,
// schedule and command blobs and the counters of its last run.
//
// The main-database object owns the one instance and attaches it as
// "tasks" on the main connection.
#ifndef ZELKDB_MAINDB_TASKSTABLE_H_
#define ZELKDB_MAINDB_TASKSTABLE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZELKDB/ZELKDBRecords.h"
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

  // Byte counts stored in strategysize and cmdsize with their blobs.
  static constexpr int kStrategyBytes = 36;
  static constexpr int kCommandBytes = 15350;
  // The default of the column isvalid: a destination is valid until checked.
  static constexpr int kDefaultValidity = 1;

  // The five times of a task row.
  enum class TaskTime { kCreate, kLastExec, kLastStart, kLastRes, kLastResExec };

  // ---- whole rows -------------------------------------------------------------
  // Every row operation names its row by uid; every value is bound. Reads
  // answer true when a row was found and leave their outputs unchanged
  // otherwise; writes answer whether the statement ran to completion (also
  // when no row matched). A NULL cell reads as "" or 0, except rversion (-1)
  // and, in the lists, bversion (-1).

  // The uid's row in the stored numbering.
  [[nodiscard]] bool getTaskRow(const std::string& uid, _tag_ZELK_TASKLIST_INFO* row);
  [[nodiscard]] bool taskRowExists(const std::string& uid);
  // Inserts every listed column from `row`; isneeddb and rversion are written
  // as 0 whatever the record holds.
  [[nodiscard]] bool insertTaskRow(const _tag_ZELK_TASKLIST_INFO& row);
  // Updates the row of row.uid; uid, strategy, schedule, command, isneeddb and
  // rversion stay, laststarttime stays when row.laststarttime is 0, and
  // bversion stays unless `withBackupVersion`.
  [[nodiscard]] bool updateTaskRow(const _tag_ZELK_TASKLIST_INFO& row, bool withBackupVersion);
  // True when the row exists; otherwise the result of inserting a row that
  // gives only uid (refused by the NOT NULL name columns, hence false).
  [[nodiscard]] bool ensureTaskRow(const std::string& uid);
  [[nodiscard]] bool deleteTaskRow(const std::string& uid);
  // Appends every row (or every row of `type`) in the table's own order.
  // False only when the query fails.
  [[nodiscard]] bool listTaskRows(std::vector<_tag_ZELK_TASKLIST_INFO>* rows);
  [[nodiscard]] bool listTaskRows(int type, std::vector<_tag_ZELK_TASKLIST_INFO>* rows);
  // Number of rows whose schedule text is longer than 2 characters.
  [[nodiscard]] bool countScheduledTasks(std::int64_t* count);

  // ---- single columns ---------------------------------------------------------
  [[nodiscard]] bool setTaskType(const std::string& uid, int type);
  [[nodiscard]] bool getTaskType(const std::string& uid, int* type);
  [[nodiscard]] bool setTaskName(const std::string& uid, std::string_view name);
  [[nodiscard]] bool getTaskName(const std::string& uid, std::string* name);
  [[nodiscard]] bool setTaskDisplayName(const std::string& uid, std::string_view name);
  [[nodiscard]] bool setTaskLocation(const std::string& uid, std::string_view location);
  [[nodiscard]] bool setTaskRetry(const std::string& uid, int isNeedRetry);
  // bversion as the client numbers its versions (updateTaskVersionNumber).
  [[nodiscard]] bool setTaskVersionNumber(const std::string& uid, int version);
  // isvalid = (valid != 0).
  [[nodiscard]] bool setTaskValid(const std::string& uid, int valid);
  [[nodiscard]] bool getTaskValid(const std::string& uid, int* valid);
  [[nodiscard]] bool setTaskTime(const std::string& uid, TaskTime which, std::int64_t time);
  // An empty cell leaves `time` unchanged (the row still counts as found).
  [[nodiscard]] bool getTaskTime(const std::string& uid, TaskTime which, std::int64_t* time);
  [[nodiscard]] bool setTaskDataSize(const std::string& uid, std::int64_t size);
  [[nodiscard]] bool getTaskDataSize(const std::string& uid, std::int64_t* size);
  [[nodiscard]] bool setTaskFileNum(const std::string& uid, std::int64_t count);
  [[nodiscard]] bool setTaskUdata(const std::string& uid, std::int64_t udata);
  [[nodiscard]] bool getTaskUdata(const std::string& uid, std::int64_t* udata);
  [[nodiscard]] bool setTaskEnable(const std::string& uid, bool enabled);
  [[nodiscard]] bool getTaskEnable(const std::string& uid, bool* enabled);
  // The last error text (column progress): "[" code "]" followed by text.
  [[nodiscard]] bool setTaskErrorText(const std::string& uid, std::string_view text);
  [[nodiscard]] bool getTaskErrorText(const std::string& uid, std::string* text);
  [[nodiscard]] bool getTaskHostName(const std::string& uid, std::string* hostName);
  [[nodiscard]] bool getTaskPcId(const std::string& uid, std::string* pcId);
  [[nodiscard]] bool setTaskEncrypt(const std::string& uid, std::string_view encrypt);
  // True in `encrypted` when the encrypt text is not empty.
  [[nodiscard]] bool getTaskEncrypted(const std::string& uid, bool* encrypted);
  [[nodiscard]] bool setTaskCloud(const std::string& uid, std::string_view cloudUid,
                                  int cloudType);

  // ---- blobs --------------------------------------------------------------------
  // The strategy record (strategysize = 36 with its bytes).
  [[nodiscard]] bool setTaskStrategy(const std::string& uid, const _tag_POLICY_PARAM& policy);
  // False for a missing row and for a NULL or non-blob cell (record
  // unchanged); otherwise copies at most strategysize bytes.
  [[nodiscard]] bool getTaskStrategy(const std::string& uid, _tag_POLICY_PARAM* policy);
  // schedulesize = the text's byte count, schedule = the text, unchanged.
  [[nodiscard]] bool setTaskSchedule(const std::string& uid, std::string_view schedule);
  // NULL reads as "".
  [[nodiscard]] bool getTaskSchedule(const std::string& uid, std::string* schedule);
  // The command record (cmdsize = 15350 with its bytes); reading as the
  // strategy.
  [[nodiscard]] bool setTaskCommand(const std::string& uid, const _tag_ZELK_CMD_INFO& command);
  [[nodiscard]] bool getTaskCommand(const std::string& uid, _tag_ZELK_CMD_INFO* command);

  // ---- restore parameters (codes: 0 success, else the connection's code) --------
  [[nodiscard]] std::uint32_t setRestoreParam(const std::string& uid, int rversion,
                                              bool isNeedDb);
  // No row: 0 with both outputs unchanged.
  [[nodiscard]] std::uint32_t getRestoreParam(const std::string& uid, int* rversion,
                                              bool* isNeedDb);

  // ---- task-row fields written by the version exports (TasksTable_Versions.cpp)
  // Each addresses the row of `uid` (UTF-8). Writes succeed also when there
  // is no such row; reads return false then, outputs untouched.

  // The task's identity as the task-info record carries it.
  struct RunIdentity {
    int type = 0;
    std::string uid;
    std::string name;
    std::string displayname;
  };
  [[nodiscard]] bool getRunIdentity(const std::string& uid, RunIdentity& identity);
  // "file": the count of the last run.
  [[nodiscard]] bool setRunFileCount(const std::string& uid, std::int64_t count);
  // "bversion": the task's current version (NULL reads as 0).
  [[nodiscard]] bool setRunVersion(const std::string& uid, int version);
  [[nodiscard]] bool getRunVersion(const std::string& uid, std::int64_t& version);
  // "status" together with a fresh change stamp in "udata".
  [[nodiscard]] bool setRunState(const std::string& uid, int state);
  [[nodiscard]] bool getRunState(const std::string& uid, int& state);
  // "stoptype": how the last run stopped.
  [[nodiscard]] bool setRunStopType(const std::string& uid, int stopType);
  [[nodiscard]] bool getRunStopType(const std::string& uid, int& stopType);
  // "isvalid" (the destination-valid flag, 0 or 1) and "displayname", as a
  // task-info record hands them in.
  [[nodiscard]] bool setRunDestValid(const std::string& uid, bool valid);
  [[nodiscard]] bool setRunDisplayName(const std::string& uid, const std::string& displayName);

 private:
  // "update TABLE set ASSIGNMENTS where uid = ?" with `values` then uid bound.
  bool updateColumns(const char* assignments, const std::string& uid, SqlValues values);
  // Leases "select COLUMNS from TABLE where uid = ?" and steps to the first
  // row; true when there is one (then read it from `stmt`).
  bool selectRow(const char* columns, const std::string& uid, CachedStatement* stmt);
  // Appends the rows that `stmt` yields; false when it did not complete.
  bool appendRows(CachedStatement& stmt, std::vector<_tag_ZELK_TASKLIST_INFO>* rows);
  // Reads a blob column into `out` (at most min(stored size, capacity)).
  bool readBlob(const char* sizeColumn, const char* blobColumn, const std::string& uid,
                void* out, int capacity);

  std::string sqlTable_;  // the quoted table name, set when attached
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_TASKSTABLE_H_
