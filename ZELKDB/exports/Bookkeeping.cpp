// Bookkeeping exports: task owners ("native_tasks"), tasks created on this
// computer ("tasks_created_native") and the tasks' change times
// ("task_updata_time").
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ZELKDB/MainDB/NativeTasksTable.h"
#include "ZELKDB/MainDB/TasksCreatedNativeTable.h"
#include "ZELKDB/MainDB/Tasks_ReviseTimeTable.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/NativeTableShape.h"

using zelkdb::NativeTablesHelper;
using zelkdb::NativeTasksTable;
using zelkdb::TasksCreatedNativeTable;
using zelkdb::Tasks_ReviseTimeTable;
using namespace zelkdb::exports;

namespace {

// These constants are pointers to members of the helper, one per table. An export passes one to
// withNativeTable together with a lambda, and the lambda receives the table object that the
// pointer selects. The lambda's parameter type has to match the table behind the constant, so
// change the two together.
constexpr auto kOwners = &NativeTablesHelper::nativeTasks;
constexpr auto kCreatedHere = &NativeTablesHelper::tasksCreatedNative;
constexpr auto kReviseTimes = &NativeTablesHelper::taskUpdataTime;

// The one reader of an owner record.
_tag_ZELK_NATIVE_TASK_INFO ownerRecord(const std::string& taskUid, const std::string& userId) {
  // The braces zero the whole record first, so any field other than the two filled below reads as
  // zero. std::size gives the bound in wide characters; a byte count would be too large for
  // toWideBounded.
  _tag_ZELK_NATIVE_TASK_INFO info{};
  zelkdb::toWideBounded(taskUid, info.taskuid, std::size(info.taskuid));
  zelkdb::toWideBounded(userId, info.userid, std::size(info.userid));
  return info;
}

}  // namespace

bool NS_ZELK_DB::setNativeTaskInfo(const wchar_t* taskUid, const _tag_ZELK_NATIVE_TASK_INFO& info) {
  // The row is keyed by the taskUid argument. info.taskuid is not read, so a caller that fills the
  // two differently gets a row under the argument.
  const std::string key = uidKey(taskUid);
  const std::string userId = wideArg(info.userid, std::size(info.userid));
  return withNativeTable(kOwners, [&](NativeTasksTable& t) {
    return t.addOwnerIfAbsent(key, userId);
  });
}

bool NS_ZELK_DB::getNativeTaskInfo(const wchar_t* taskUid, _tag_ZELK_NATIVE_TASK_INFO& info) {
  const std::string key = uidKey(taskUid);
  return withNativeTable(kOwners, [&](NativeTasksTable& t) {
    std::string userId;
    // Leaving here keeps the caller's record as it was. A found row replaces the record as a
    // whole, including fields the table does not supply.
    if (!t.getOwner(key, &userId)) return false;
    // The task uid in the record comes from the bounded key, not from the table. A uid longer than
    // 64 characters therefore comes back cut to its first 64.
    info = ownerRecord(key, userId);
    return true;
  });
}

bool NS_ZELK_DB::delNativeTask(const wchar_t* taskUid) {
  const std::string key = uidKey(taskUid);
  return withNativeTable(kOwners, [&](NativeTasksTable& t) { return t.deleteTask(key); });
}

bool NS_ZELK_DB::getNativeTasks(std::vector<_tag_ZELK_NATIVE_TASK_INFO>& tasks) {
  return withNativeTable(kOwners, [&](NativeTasksTable& t) {
    // The pairs are gathered in a local list, so a failed listing adds nothing to the caller's
    // vector. On success the records are appended after whatever the vector already holds.
    std::vector<std::pair<std::string, std::string>> owners;
    if (!t.listOwners(&owners)) return false;
    for (const auto& [task, user] : owners) tasks.push_back(ownerRecord(task, user));
    return true;
  });
}

bool NS_ZELK_DB::getNativeTasksByUid(std::string userId, std::vector<std::string>& taskUids) {
  return withNativeTable(kOwners, [&](NativeTasksTable& t) {
    // The user id is already narrow and goes to the table whole, while setNativeTaskInfo bounds
    // the id it stores by the size of info.userid.
    return t.listTasksOfUser(userId, &taskUids);
  });
}

bool NS_ZELK_DB::setTaskCreatedNative(const wchar_t* taskUid) {
  const std::string key = uidKey(taskUid);
  return withNativeTable(kCreatedHere,
                         [&](TasksCreatedNativeTable& t) { return t.addIfAbsent(key); });
}

bool NS_ZELK_DB::delTaskCreatedNative(const wchar_t* taskUid) {
  const std::string key = uidKey(taskUid);
  return withNativeTable(kCreatedHere, [&](TasksCreatedNativeTable& t) { return t.remove(key); });
}

bool NS_ZELK_DB::isTaskCreatedNative(const wchar_t* taskUid) {
  const std::string key = uidKey(taskUid);
  return withNativeTable(kCreatedHere,
                         [&](TasksCreatedNativeTable& t) { return t.contains(key); });
}

bool NS_ZELK_DB::getTasksCreatedNative(std::set<std::string>& taskUids) {
  return withNativeTable(kCreatedHere,
                         [&](TasksCreatedNativeTable& t) { return t.listAll(&taskUids); });
}

bool NS_ZELK_DB::setTaskInfoChangeTime(const wchar_t* taskUid,
                                       const type_ZELK_TASKUID_DATATIME& times) {
  // The key comes from the argument; of the times record just the two time fields are read.
  const std::string key = uidKey(taskUid);
  return withNativeTable(kReviseTimes, [&](Tasks_ReviseTimeTable& t) {
    // hasRow decides between the two writes: the first call for a task inserts its row, and a
    // second call for the same task updates it. Both steps run on the same table object within one
    // withNativeTable call.
    if (t.hasRow(key)) return t.updateTimes(key, times.revisetime, times.otherInfoRevisetime);
    return t.insertTimes(key, times.revisetime, times.otherInfoRevisetime);
  });
}

bool NS_ZELK_DB::updataTaskInfoChangeTime(const wchar_t* taskUid,
                                          const type_ZELK_TASKUID_DATATIME& times) {
  const std::string key = uidKey(taskUid);
  return withNativeTable(kReviseTimes, [&](Tasks_ReviseTimeTable& t) {
    // Unlike setTaskInfoChangeTime, this does not look for the row first and has no insert to fall
    // back on. For a task without a row, the result is whatever updateTimes reports.
    return t.updateTimes(key, times.revisetime, times.otherInfoRevisetime);
  });
}

bool NS_ZELK_DB::getTaskInfoChangeTime(const wchar_t* taskUid, type_ZELK_TASKUID_DATATIME& times) {
  const std::string key = uidKey(taskUid);
  return withNativeTable(kReviseTimes, [&](Tasks_ReviseTimeTable& t) {
    // The table writes straight into the caller's two time fields. No other field of the record is
    // filled here, so the caller has to keep track of which task it asked for.
    return t.getTimes(key, &times.revisetime, &times.otherInfoRevisetime);
  });
}

bool NS_ZELK_DB::getTasksInfoChangeTime(std::vector<type_ZELK_TASKUID_DATATIME>& times) {
  return withNativeTable(kReviseTimes, [&](Tasks_ReviseTimeTable& t) { return t.listAll(&times); });
}

bool NS_ZELK_DB::delTaskInfoChangeTime(const wchar_t* taskUid) {
  const std::string key = uidKey(taskUid);
  return withNativeTable(kReviseTimes, [&](Tasks_ReviseTimeTable& t) { return t.deleteRow(key); });
}
