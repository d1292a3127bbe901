/*
 * Gathers the table pointers of one main-database object so that a call can reach them through a
 * single helper. The factory checks the object and its two required tables, then copies the
 * pointers without opening or creating a table.
 */
#include "ZELKDB/MainDB/NativeTablesHelper.h"

#include "ZELKDB/MainDB/ZELKDB.h"

namespace zelkdb {

NativeTablesHelper::NativeTablesHelper(NativeTasksTable* nativeTasks,
                                       NativeUsersTable* nativeUsers,
                                       NativeCloudsTable* nativeClouds,
                                       NativeConfigTable* nativeConfig,
                                       TasksCreatedNativeTable* tasksCreatedNative,
                                       SettingTable* backupSetting,
                                       RestoreParmsTable* restoreParams,
                                       Tasks_ReviseTimeTable* taskUpdataTime)
    : nativeTasks_(nativeTasks),
      nativeUsers_(nativeUsers),
      nativeClouds_(nativeClouds),
      nativeConfig_(nativeConfig),
      tasksCreatedNative_(tasksCreatedNative),
      backupSetting_(backupSetting),
      restoreParams_(restoreParams),
      taskUpdataTime_(taskUpdataTime) {}

std::unique_ptr<NativeTablesHelper> makeNativeTablesHelper(ZELKDB* db) {
  if (db == nullptr) return nullptr;
  // Only these two tables are required. The other six pointers are handed on unchecked, so a
  // caller has to test nativeClouds(), for instance, for null before using it.
  if (db->nativeTasks() == nullptr || db->nativeUsers() == nullptr) return nullptr;
  return std::make_unique<NativeTablesHelper>(
      db->nativeTasks(), db->nativeUsers(), db->nativeClouds(), db->nativeConfig(),
      db->tasksCreatedNative(), db->backupSetting(), db->restoreParams(), db->taskUpdataTime());
}

}  // namespace zelkdb
