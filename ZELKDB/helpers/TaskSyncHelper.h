// FilesHelper_Sync: the short-lived access object of every sync export,
// bound to one version of one sync task: the version's files and folders
// tables, the task's restore files table (may be absent), the version's drive
// table and the task's version table. Holds them without owning them (the
// task database owns them and outlives the helper). Made by the manager for
// one exported call and deleted by that call.
#ifndef ZELKDB_HELPERS_TASKSYNCHELPER_H_
#define ZELKDB_HELPERS_TASKSYNCHELPER_H_

namespace zelkdb {

class DriveTable;
class FilesTable_Sync;
class FoldersTable_Sync;
class RestoreSyncFilesTable;
class VersionTable;

class FilesHelper_Sync {
 public:
  // `restore` may be null; operations on the restore table then fail.
  FilesHelper_Sync(FilesTable_Sync* files, FoldersTable_Sync* folders,
                   RestoreSyncFilesTable* restore, DriveTable* drive, VersionTable* version);
  FilesHelper_Sync(const FilesHelper_Sync&) = delete;
  FilesHelper_Sync& operator=(const FilesHelper_Sync&) = delete;

  FilesTable_Sync* filesTable() const { return files_; }
  FoldersTable_Sync* foldersTable() const { return folders_; }
  RestoreSyncFilesTable* restoreTable() const { return restore_; }
  DriveTable* driveTable() const { return drive_; }
  VersionTable* versionTable() const { return version_; }

  // ---- versions, task info, stages and drives (TaskSyncHelper_Versions.cpp)

  // ---- files, chunks, folders, paths and restore files (TaskSyncHelper.cpp)

  // ---- reports and state corrections (TaskSyncHelper_Reports.cpp) ----------

 private:
  FilesTable_Sync* files_;          // not owned; owned by the task database
  FoldersTable_Sync* folders_;      // not owned; owned by the task database
  RestoreSyncFilesTable* restore_;  // not owned; owned by the task database; may be null
  DriveTable* drive_;               // not owned; owned by the task database
  VersionTable* version_;           // not owned; owned by the task database
};

}  // namespace zelkdb

#endif  // ZELKDB_HELPERS_TASKSYNCHELPER_H_
