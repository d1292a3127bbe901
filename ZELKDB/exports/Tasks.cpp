// Task record exports (table "tasks" of the main database).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ZELKDB/MainDB/TasksTable.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/ExportShape.h"
#include "ZELKDB/helpers/TasksHelper.h"
#include "ZELKDB/sqlite/ResultCodes.h"

using zelkdb::TasksHelper;
using zelkdb::TasksTable;
using TaskTime = zelkdb::TasksTable::TaskTime;
using namespace zelkdb::exports;

namespace {

// Wide text bounds of the task columns (units including the terminator).
constexpr std::size_t kNameUnits = 260;
// Both bounds count wide units, not bytes of the converted string. With the terminator included, a
// name has room for 259 units of text and a location for 766.
constexpr std::size_t kLocationUnits = 767;

// The export shape over a TasksHelper.
template <class R, class Op>
R withTasks(R failure, Op&& op) {
  // The helper is passed as a factory, not as a finished object, so mainDbIfOpen() runs when
  // runExport calls it and not while the arguments are being evaluated. The failure value also
  // fixes the return type R, which is why the same shape serves both the bool exports and those
  // that return a code.
  return runExport(failure, [] { return zelkdb::makeTasksHelper(mainDbIfOpen()); },
                   std::forward<Op>(op));
}

// Shape of the single-column exports: one table call on the uid's key.
template <class Op>
bool onTable(const std::string& key, Op&& op) {
  // The key is used as it comes. Exports with a wide uid convert it through uidKey first, while
  // those that take a std::string pass it on unchanged, so their callers must already hold the uid
  // in key form.
  return withTasks(false, [&](TasksHelper& h) { return op(h.table(), key); });
}

bool writeTime(const wchar_t* uid, TaskTime which, std::int64_t time) {
  // The time column is picked by the TaskTime value alone, so the update exports below differ just
  // in the constant they pass.
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    return t.setTaskTime(k, which, time);
  });
}

bool readTime(const wchar_t* uid, TaskTime which, std::int64_t& time) {
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    return t.getTaskTime(k, which, &time);
  });
}

// The command record needs the task's own database open (version 0) and a
// task row; both are checked before the command columns are touched.
template <class Op>
bool withCommandRow(const wchar_t* uid, Op&& op) {
  // Converted once, so that the database check, the row check and the operation all work on the
  // same key.
  const std::string key = uidKey(uid);
  return withTasks(false, [&](TasksHelper& h) {
    // The helper is made just to see whether the task database can be had and is dropped at once;
    // the command columns themselves are in the main database's tasks table.
    if (manager().makeTaskInfoHelper(key, 0) == nullptr) return false;
    // Reads come through here too, so getCmdInfo also runs ensureTaskRow before it looks at the
    // command columns.
    if (!h.table().ensureTaskRow(key)) return false;
    return op(h.table(), key);
  });
}

// Info may be a backup or a sync record; it needs a destination with an isvalid member and a
// displayname. Other members of the record are not written.
template <class Info>
bool writeUserInfo(const wchar_t* uid, const Info* info) {
  // Both exports built on this take a pointer from the caller, so null is turned away before
  // destination is read.
  if (info == nullptr) return false;
  (void)NS_ZELK_DB::updateTaskDestCloudValid(uid, info->destination.isvalid);
  // The display name alone decides the result. The validity flag was written by a separate export
  // call just before, so it may have changed even when this returns false.
  return NS_ZELK_DB::updateTaskDisplayName(uid, info->displayname);
}

}  // namespace

bool NS_ZELK_DB::addTask(const _tag_ZELK_TASK_BASE_INFO& info) {
  return withTasks(false, [&](TasksHelper& h) { return h.addTask(info); });
}

bool NS_ZELK_DB::delTask(const wchar_t* uid) {
  const std::string key = uidKey(uid);
  return withTasks(false, [&](TasksHelper& h) {
    // The task database goes before the row. If deleting it fails, the row stays and the task can
    // still be found and deleted again; the other order could leave a database that no row points
    // to.
    if (!manager().deleteBackupTaskDb(key)) return false;
    // Tells a missing row apart from a deleted one: a uid without a row returns false, although
    // its database has already been dealt with by then.
    if (!h.table().taskRowExists(key)) return false;
    return h.table().deleteTaskRow(key);
  });
}

bool NS_ZELK_DB::delTaskBaseInfo(const wchar_t* uid) {
  // Removes the row and leaves the task database alone, whereas delTask removes both.
  return onTable(uidKey(uid),
                 [](TasksTable& t, const std::string& k) { return t.deleteTaskRow(k); });
}

bool NS_ZELK_DB::delTasks() {
  std::vector<_tag_ZELK_TASK_BASE_INFO> tasks;
  // The list is complete before the first delete, so no row is removed while the table is still
  // being read. A listing that fails is treated like an empty one, and the function returns true
  // on every path; a caller that needs to know what is left has to list the tasks again.
  if (!withTasks(false, [&](TasksHelper& h) { return h.listTasks(false, &tasks); })) {
    return true;
  }
  // Each task is deleted on its own; one that fails does not stop the rest.
  for (const _tag_ZELK_TASK_BASE_INFO& task : tasks) (void)delTask(task.uid);
  return true;
}

bool NS_ZELK_DB::updateTaskType(const wchar_t* uid, ZELK_TASK_TYPE type) {
  return onTable(uidKey(uid),
                 [&](TasksTable& t, const std::string& k) { return t.setTaskType(k, type); });
}

bool NS_ZELK_DB::updateTaskDisplayName(const wchar_t* uid, const wchar_t* displayName) {
  // Converted to bounded text before the table is reached. The display name and the task name
  // share the same bound but go to the table through different setters, so changing one does not
  // change the other.
  const std::string text = wideArg(displayName, kNameUnits);
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    return t.setTaskDisplayName(k, text);
  });
}

bool NS_ZELK_DB::updateTaskName(const wchar_t* uid, const wchar_t* name) {
  const std::string text = wideArg(name, kNameUnits);
  return onTable(uidKey(uid),
                 [&](TasksTable& t, const std::string& k) { return t.setTaskName(k, text); });
}

bool NS_ZELK_DB::updateTaskRetryStatus(const wchar_t* uid, int isNeedRetry) {
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    return t.setTaskRetry(k, isNeedRetry);
  });
}

bool NS_ZELK_DB::updateTaskVersionNumber(const wchar_t* uid, int version) {
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    return t.setTaskVersionNumber(k, version);
  });
}

bool NS_ZELK_DB::updateTaskLastExecTime(const wchar_t* uid, std::int64_t time) {
  // Writes the same time as updateScheduleTaskLastExecTime, but without that export's checks for a
  // task database and a task row.
  return writeTime(uid, TaskTime::kLastExec, time);
}

bool NS_ZELK_DB::updateTaskLastStartTime(const wchar_t* uid, std::int64_t time) {
  return writeTime(uid, TaskTime::kLastStart, time);
}

bool NS_ZELK_DB::updateTaskLastResTime(const wchar_t* uid, std::int64_t time) {
  return writeTime(uid, TaskTime::kLastRes, time);
}

bool NS_ZELK_DB::updateTaskLastResExecTime(const wchar_t* uid, std::int64_t time) {
  // kLastRes and kLastResExec are separate times with similar names, and writeTime accepts either,
  // so a mix-up here would compile and go unnoticed.
  return writeTime(uid, TaskTime::kLastResExec, time);
}

bool NS_ZELK_DB::updateTaskDataSize(const wchar_t* uid, std::int64_t size) {
  return onTable(uidKey(uid),
                 [&](TasksTable& t, const std::string& k) { return t.setTaskDataSize(k, size); });
}

bool NS_ZELK_DB::updateTaskFileNum(const wchar_t* uid, int count) {
  return onTable(uidKey(uid),
                 [&](TasksTable& t, const std::string& k) { return t.setTaskFileNum(k, count); });
}

bool NS_ZELK_DB::updateTaskLocation(const wchar_t* uid, const wchar_t* location) {
  const std::string text = wideArg(location, kLocationUnits);
  return onTable(uidKey(uid),
                 [&](TasksTable& t, const std::string& k) { return t.setTaskLocation(k, text); });
}

bool NS_ZELK_DB::updateTaskCloudUidAndType(const wchar_t* uid, const wchar_t* cloudUid,
                                           XR_CLOUD_TYPE cloudType) {
  const std::string cloud = wideArg(cloudUid, kCloudUidUnits);
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    // The cloud uid and its type go to the table in one call, because a type is of use just
    // together with the uid it belongs to.
    return t.setTaskCloud(k, cloud, cloudType);
  });
}

bool NS_ZELK_DB::updateTaskDestCloudValid(const wchar_t* uid, bool valid) {
  const std::string key = uidKey(uid);
  // Goes through the helper's writeValidity, as updateIsValid does, and not straight to the table.
  // From here the stored number is 0 or 1.
  return withTasks(false, [&](TasksHelper& h) { return h.writeValidity(key, valid ? 1 : 0); });
}

bool NS_ZELK_DB::updateIsValid(const std::string& uid, const int& valid) {
  // Takes the number as it is, so values other than 0 and 1 can be written through this export.
  return withTasks(false, [&](TasksHelper& h) { return h.writeValidity(uid, valid); });
}

bool NS_ZELK_DB::getTaskDestCloudValid(const wchar_t* uid, bool& valid) {
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    // Read into a local so that valid keeps the caller's value when the read fails.
    int stored = 0;
    if (!t.getTaskValid(k, &stored)) return false;
    // Any nonzero number counts as valid: a stored 2 gives true here, while getIsValid hands out
    // the 2 itself.
    valid = stored != 0;
    return true;
  });
}

bool NS_ZELK_DB::getIsValid(const std::string& uid, int& valid) {
  return onTable(uid, [&](TasksTable& t, const std::string& k) { return t.getTaskValid(k, &valid); });
}

bool NS_ZELK_DB::getTaskType(const wchar_t* uid, ZELK_TASK_TYPE& type) {
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    int stored = 0;
    if (!t.getTaskType(k, &stored)) return false;
    // The stored number is cast without a range check, so code that switches on the type should
    // have a default branch for numbers that match no enumerator.
    type = static_cast<ZELK_TASK_TYPE>(stored);
    return true;
  });
}

bool NS_ZELK_DB::getTaskDataSize(const wchar_t* uid, std::int64_t& size) {
  // Table getters take a pointer to the output, so the caller's variable is passed on directly and
  // what it holds after a failure is up to the getter.
  return onTable(uidKey(uid),
                 [&](TasksTable& t, const std::string& k) { return t.getTaskDataSize(k, &size); });
}

bool NS_ZELK_DB::getTask(const wchar_t* uid, _tag_ZELK_TASK_BASE_INFO& info) {
  const std::string key = uidKey(uid);
  return withTasks(false, [&](TasksHelper& h) { return h.getTaskRecord(key, &info); });
}

bool NS_ZELK_DB::getTasks(std::vector<_tag_ZELK_TASK_BASE_INFO>& tasks) {
  return withTasks(false, [&](TasksHelper& h) { return h.listTasks(true, &tasks); });
}

bool NS_ZELK_DB::getTasks(std::map<ZELK_TASK_TYPE, std::vector<_tag_ZELK_TASK_BASE_INFO>>& tasks) {
  return withTasks(false, [&](TasksHelper& h) { return h.listTasksByType(&tasks); });
}

bool NS_ZELK_DB::getTasksByType(ZELK_TASK_TYPE type, std::vector<_tag_ZELK_TASK_BASE_INFO>& tasks) {
  // Asks the helper for one type. The map overload of getTasks above returns the tasks grouped by
  // type in a single call, which saves a caller from asking type by type.
  return withTasks(false, [&](TasksHelper& h) { return h.listTasksOfType(type, &tasks); });
}

bool NS_ZELK_DB::getIsHasScheduleTask(bool& has) {
  return withTasks(false, [&](TasksHelper& h) {
    std::int64_t count = 0;
    // The count stays local and has is set after a good read: 0 gives false, 3 gives true, and a
    // failed read leaves has alone. The return value says whether the question could be answered,
    // not what the answer is.
    if (!h.table().countScheduledTasks(&count)) return false;
    has = count != 0;
    return true;
  });
}

bool NS_ZELK_DB::getIsEncryptTask(std::string uid, bool& encrypted) {
  return onTable(uid, [&](TasksTable& t, const std::string& k) {
    return t.getTaskEncrypted(k, &encrypted);
  });
}

bool NS_ZELK_DB::setStrategy(const wchar_t* uid, const _tag_POLICY_PARAM& policy) {
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    return t.setTaskStrategy(k, policy);
  });
}

bool NS_ZELK_DB::getStrategy(const wchar_t* uid, _tag_POLICY_PARAM& policy) {
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    return t.getTaskStrategy(k, &policy);
  });
}

bool NS_ZELK_DB::setSchedule(const wchar_t* uid, const std::string& schedule) {
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    return t.setTaskSchedule(k, schedule);
  });
}

bool NS_ZELK_DB::getSchedule(const wchar_t* uid, std::string& schedule) {
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    return t.getTaskSchedule(k, &schedule);
  });
}

bool NS_ZELK_DB::setCmdInfo(const wchar_t* uid, const _tag_ZELK_CMD_INFO& cmd) {
  // The lambda runs after withCommandRow has found the task database and the row, so a command is
  // not stored for a task whose database cannot be had.
  return withCommandRow(uid, [&](TasksTable& t, const std::string& k) {
    return t.setTaskCommand(k, cmd);
  });
}

bool NS_ZELK_DB::getCmdInfo(const wchar_t* uid, _tag_ZELK_CMD_INFO& cmd) {
  return withCommandRow(uid, [&](TasksTable& t, const std::string& k) {
    return t.getTaskCommand(k, &cmd);
  });
}

bool NS_ZELK_DB::updateScheduleTaskLastExecTime(const wchar_t* uid, std::int64_t time) {
  // Uses the command shape though it writes no command column: the execution time is stored when
  // the task database and the row are both there. Use updateTaskLastExecTime where those checks
  // are not wanted.
  return withCommandRow(uid, [&](TasksTable& t, const std::string& k) {
    return t.setTaskTime(k, TaskTime::kLastExec, time);
  });
}

bool NS_ZELK_DB::updateEncrypt(const wchar_t* uid, std::string encrypt) {
  const std::string key = uidKey(uid);
  return withTasks(false, [&](TasksHelper& h) { return h.writeEncrypt(key, encrypt); });
}

bool NS_ZELK_DB::updateTaskAllInfoInUserInfoTable(const wchar_t* uid,
                                                  const _tag_ZELK_BACKUP_TASK_INFO* info) {
  // In spite of the name, this writes to the tasks table, and just the destination's valid flag
  // and the display name out of the whole record.
  return writeUserInfo(uid, info);
}

bool NS_ZELK_DB::updateSyncTaskAllInfoInUserInfoTable(const wchar_t* uid,
                                                      const _tag_ZELK_SYNC_TASK_INFO* info) {
  return writeUserInfo(uid, info);
}

bool NS_ZELK_DB::updateBakTaskErrorMsg_fromTasksTable(const wchar_t* uid, int /*unused*/,
                                                      const std::string& errorText) {
  // Shares setTaskErrorText with updateBakTaskErrCode, so the two overwrite each other and
  // getBakTaskErrCode reads back whichever text was written last. The int argument has no effect.
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    return t.setTaskErrorText(k, errorText);
  });
}

bool NS_ZELK_DB::updateBakTaskErrCode(const wchar_t* uid, std::string errorText) {
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    // The error is kept as text, not as a number, so the string goes to the table without being
    // parsed or checked.
    return t.setTaskErrorText(k, errorText);
  });
}

bool NS_ZELK_DB::getBakTaskErrCode(const wchar_t* uid, std::string& errorText) {
  return onTable(uidKey(uid), [&](TasksTable& t, const std::string& k) {
    return t.getTaskErrorText(k, &errorText);
  });
}

bool NS_ZELK_DB::getBakTaskName(const wchar_t* uid, std::string& name) {
  return onTable(uidKey(uid),
                 [&](TasksTable& t, const std::string& k) { return t.getTaskName(k, &name); });
}

bool NS_ZELK_DB::getTaskUdateForDB(const wchar_t* uid, std::int64_t& udata) {
  return onTable(uidKey(uid),
                 [&](TasksTable& t, const std::string& k) { return t.getTaskUdata(k, &udata); });
}

bool NS_ZELK_DB::updateTaskUdateForDB(const wchar_t* uid, std::int64_t udata) {
  return onTable(uidKey(uid),
                 [&](TasksTable& t, const std::string& k) { return t.setTaskUdata(k, udata); });
}

bool NS_ZELK_DB::getIsSetSch(const std::string& uid, bool& enabled) {
  // Reads the task's enable flag and not the schedule text; a task may therefore have a schedule
  // while this gives false.
  return onTable(uid,
                 [&](TasksTable& t, const std::string& k) { return t.getTaskEnable(k, &enabled); });
}

bool NS_ZELK_DB::updateIsSetSch(const std::string& uid, bool enabled) {
  // Changes the flag alone. setSchedule in turn does not touch the flag, so a caller that stores a
  // schedule and wants it enabled has to call both.
  return onTable(uid,
                 [&](TasksTable& t, const std::string& k) { return t.setTaskEnable(k, enabled); });
}

bool NS_ZELK_DB::getPcName(const std::string& uid, std::string& hostName) {
  return onTable(uid, [&](TasksTable& t, const std::string& k) {
    return t.getTaskHostName(k, &hostName);
  });
}

bool NS_ZELK_DB::getPcId(const std::string& uid, std::string& pcId) {
  return onTable(uid,
                 [&](TasksTable& t, const std::string& k) { return t.getTaskPcId(k, &pcId); });
}

bool NS_ZELK_DB::getLastExecTime(const wchar_t* uid, std::int64_t& time) {
  return readTime(uid, TaskTime::kLastExec, time);
}

bool NS_ZELK_DB::getLastStartTime(const wchar_t* uid, std::int64_t& time) {
  return readTime(uid, TaskTime::kLastStart, time);
}

bool NS_ZELK_DB::getLastResTime(const wchar_t* uid, std::int64_t& time) {
  return readTime(uid, TaskTime::kLastRes, time);
}

bool NS_ZELK_DB::getLastResExecTime(const wchar_t* uid, std::int64_t& time) {
  return readTime(uid, TaskTime::kLastResExec, time);
}

bool NS_ZELK_DB::getCreateTime(const wchar_t* uid, std::int64_t& time) {
  // The creation time can be read here but has no matching update export, unlike the four times
  // above.
  return readTime(uid, TaskTime::kCreate, time);
}

bool NS_ZELK_DB::taskIsExists(std::string uid) {
  // False has two meanings: the row is not there, or the table could not be reached. A caller that
  // creates a task on false should allow for the second.
  return onTable(uid, [](TasksTable& t, const std::string& k) { return t.taskRowExists(k); });
}

// A library that cannot start is reported with a code, never as success: a
// caller that took 0 would go on with outputs that were never read.
unsigned int NS_ZELK_DB::updateRestoreParam(const wchar_t* uid, int rversion, bool isNeedDb) {
  const std::string key = uidKey(uid);
  // The failure code passed here makes R a result code, so the table's own code is returned
  // unchanged. Zero means success, the reverse of the bool exports above, so testing the result
  // like a bool would read it backwards.
  return withTasks(zelkdb::kCodeCantOpen, [&](TasksHelper& h) {
    return h.table().setRestoreParam(key, rversion, isNeedDb);
  });
}

unsigned int NS_ZELK_DB::getRestoreParam(const wchar_t* uid, int& rversion, bool& isNeedDb) {
  const std::string key = uidKey(uid);
  return withTasks(zelkdb::kCodeCantOpen, [&](TasksHelper& h) {
    // Both outputs are filled by one read, so the version and the flag belong to the same state of
    // the row. They are of use just when the returned code is 0.
    return h.table().getRestoreParam(key, &rversion, &isNeedDb);
  });
}
