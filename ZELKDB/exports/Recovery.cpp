// Crash recovery and cancel: the task row of a crashed task, and the items
// and folders of a version left in flight.
#include <cstdint>
#include <ctime>
#include <string>

#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/MainDB/TasksTable.h"
#include "ZELKDB/exports/ExportShape.h"
#include "ZELKDB/helpers/TasksHelper.h"

using zelkdb::FilesHelper;
using zelkdb::FilesHelper_Sync;
using zelkdb::TasksTable;
using namespace zelkdb::exports;

namespace {

constexpr unsigned int kCrashOk = 0;
constexpr unsigned int kCrashNoTaskRow = 20483;    // 0x5003
constexpr unsigned int kCrashWriteFailed = 20485;  // 0x5005
// The error text of a crashed task: its code 20563 (0x5053) in square
// brackets, which the task record reads back as the task's error code.
constexpr char kCrashErrorText[] = "[20563]";
constexpr int kCrashedTaskState = 8;

}  // namespace

unsigned int NS_ZELK_DB::setErrorStateWhenZELKCrashed(const wchar_t* uid, ZELK_TASK_TYPE type,
                                                      int version,
                                                      ZELK_TASKTRANS_STAGE /*stage*/,
                                                      ZELK_TASK_STATE /*state*/) {
  // A library that cannot start, or a main database without its tasks
  // table, has written nothing: that is a failure, not success.
  return withMainDb(kCrashWriteFailed, [&](zelkdb::ZELKDB& db) -> unsigned int {
    auto helper = zelkdb::makeTasksHelper(&db);
    if (!helper) return kCrashWriteFailed;
    TasksTable& tasks = helper->table();
    const std::string key = uidKey(uid);
    if (!tasks.taskRowExists(key)) return kCrashNoTaskRow;
    const std::int64_t nowMs = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
    const bool written = tasks.setTaskType(key, type) &&
                         tasks.setRunState(key, kCrashedTaskState) &&
                         tasks.setRunVersion(key, version) &&
                         tasks.setTaskErrorText(key, kCrashErrorText) &&
                         tasks.setTaskTime(key, TasksTable::TaskTime::kLastExec, nowMs);
    return written ? kCrashOk : kCrashWriteFailed;
  });
}

bool NS_ZELK_DB::correctBakFilesState(const wchar_t* uid, int version) {
  return withFilesHelper(uid, version, false,
                         [](FilesHelper& h) { return h.correctFilesState(); });
}

bool NS_ZELK_DB::correctRestoreFilesState(const wchar_t* uid, int version) {
  return withRestoreFilesHelper(uid, version, false,
                                [](FilesHelper& h) { return h.correctRestoreFilesState(); });
}

bool NS_ZELK_DB::correctSyncFilesState(const wchar_t* uid, int version) {
  return withSyncHelper(uid, version, false,
                        [](FilesHelper_Sync& h) { return h.correctFilesState(); });
}

bool NS_ZELK_DB::updateCancleStatus(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                    unsigned int code) {
  return withFilesHelper(uid, version, false,
                         [&](FilesHelper& h) { return h.markCancelled(state, code); });
}

bool NS_ZELK_DB::updateSyncTaskCancleStatus(const wchar_t* uid, int version,
                                            ZELK_TASK_STATE state, unsigned int code) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.markCancelled(state, code); });
}

bool NS_ZELK_DB::updateSyncfoldersStateByState(const wchar_t* uid, const int& version,
                                               const ZELK_TASK_STATE& from,
                                               const ZELK_TASK_STATE& to) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.moveFoldersState(from, to); });
}
