// Short-lived access to the main database's native tables for one exported
// call: eight pointers, none owned (the main-database object owns the tables
// and outlives every helper). Made by makeNativeTablesHelper, used once and
// deleted.
#ifndef ZELKDB_MAINDB_NATIVETABLESHELPER_H_
#define ZELKDB_MAINDB_NATIVETABLESHELPER_H_

#include <memory>

namespace zelkdb {

class NativeCloudsTable;
class NativeConfigTable;
class NativeTasksTable;
class NativeUsersTable;
class RestoreParmsTable;
class SettingTable;
class TasksCreatedNativeTable;
class Tasks_ReviseTimeTable;
class ZELKDB;

class NativeTablesHelper {
 public:
  // nativeTasks and nativeUsers are never null in a helper made by the
  // factory; the others may be.
  NativeTablesHelper(NativeTasksTable* nativeTasks, NativeUsersTable* nativeUsers,
                     NativeCloudsTable* nativeClouds, NativeConfigTable* nativeConfig,
                     TasksCreatedNativeTable* tasksCreatedNative, SettingTable* backupSetting,
                     RestoreParmsTable* restoreParams, Tasks_ReviseTimeTable* taskUpdataTime);
  NativeTablesHelper(const NativeTablesHelper&) = delete;
  NativeTablesHelper& operator=(const NativeTablesHelper&) = delete;

  NativeTasksTable* nativeTasks() const { return nativeTasks_; }
  NativeUsersTable* nativeUsers() const { return nativeUsers_; }
  NativeCloudsTable* nativeClouds() const { return nativeClouds_; }
  NativeConfigTable* nativeConfig() const { return nativeConfig_; }
  TasksCreatedNativeTable* tasksCreatedNative() const { return tasksCreatedNative_; }
  SettingTable* backupSetting() const { return backupSetting_; }
  RestoreParmsTable* restoreParams() const { return restoreParams_; }
  Tasks_ReviseTimeTable* taskUpdataTime() const { return taskUpdataTime_; }

 private:
  // All owned by the main-database object.
  NativeTasksTable* nativeTasks_;
  NativeUsersTable* nativeUsers_;
  NativeCloudsTable* nativeClouds_;
  NativeConfigTable* nativeConfig_;
  TasksCreatedNativeTable* tasksCreatedNative_;
  SettingTable* backupSetting_;
  RestoreParmsTable* restoreParams_;
  Tasks_ReviseTimeTable* taskUpdataTime_;
};

// A helper over the tables of `db`, or null when `db` is null or has no
// native_tasks or native_users table. Starting the library is the caller's
// part.
std::unique_ptr<NativeTablesHelper> makeNativeTablesHelper(ZELKDB* db);

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_NATIVETABLESHELPER_H_
