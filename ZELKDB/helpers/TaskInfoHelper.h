// Short-lived access object for the version-level bookkeeping of a backup
// task: bound to the drive table of one version and the task's version
// table. Holds both without owning them (the task database owns them and
// outlives the helper). Made by the manager for one exported call and
// deleted by that call.
#ifndef ZELKDB_HELPERS_TASKINFOHELPER_H_
#define ZELKDB_HELPERS_TASKINFOHELPER_H_

namespace zelkdb {

class DriveTable;
class VersionTable;

class TaskInfoHelper {
 public:
  TaskInfoHelper(DriveTable* drive, VersionTable* version);
  TaskInfoHelper(const TaskInfoHelper&) = delete;
  TaskInfoHelper& operator=(const TaskInfoHelper&) = delete;

  DriveTable* driveTable() const { return drive_; }
  VersionTable* versionTable() const { return version_; }

  // Operations

 private:
  DriveTable* drive_;      // not owned; owned by the task database
  VersionTable* version_;  // not owned; owned by the task database
};

}  // namespace zelkdb

#endif  // ZELKDB_HELPERS_TASKINFOHELPER_H_
