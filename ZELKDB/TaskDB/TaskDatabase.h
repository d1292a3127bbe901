// One open task database file (backup or sync task): its connection, its
// version table, the drive table of the next version and, created on first
// use, the files/folders tables and drive table of each version and the
// restore table "file_0".
//
// Owned by the manager's registry. The per-version sets, the drive tables of
// the versions and the restore table are handed out as shared pointers: a
// drop unregisters them and removes their tables from the file, while a
// caller on another thread that still holds them keeps them alive (its
// statements then fail) until it lets them go. The connection, the version
// table and the next drive table are owned here and live until the task
// database is released. Locking: the object's lock guards the two version maps and
// the restore table pointer, and is never held while a statement runs (table
// creation and drops run outside it), so it is never held with another lock.
#ifndef ZELKDB_TASKDB_TASKDATABASE_H_
#define ZELKDB_TASKDB_TASKDATABASE_H_

#include <map>
#include <memory>
#include <string>

#include "ZELKDB/TaskDB/TaskDbKind.h"
#include "ZELKDB/common/ZRXCritical.h"

namespace zelkdb {

class DbConnection;
class DriveTable;
class RestoreFilesTable;
class RestoreSyncFilesTable;
class TableBase;
class VersionDriveTable;
class VersionTable;
class VersionTables;

class TaskDatabase {
 public:
  // Nothing is opened until open().
  TaskDatabase(TaskDbKind kind, std::string path);
  // Deletes every table object, then releases the connection (which compacts
  // the file when its handle is open, then closes it).
  ~TaskDatabase();
  TaskDatabase(const TaskDatabase&) = delete;
  TaskDatabase& operator=(const TaskDatabase&) = delete;

  // Creates the connection (and the file when missing), attaches "version",
  // reads its version ids and attaches drive_M, M being the largest id + 1
  // (1 when there is none). False on any failure; the object is then to be
  // deleted. Call once, before the object is shared.
  [[nodiscard]] bool open();

  TaskDbKind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  // Owned by this object; null before a successful open(). Valid until the
  // task database is released.
  DbConnection* connection() const { return connection_.get(); }
  VersionTable* versionTable() const { return versionTable_.get(); }
  DriveTable* nextDriveTable() const { return nextDriveTable_.get(); }

  // The files and folders tables of `version`, created when missing (also
  // when they were created inside a batch that was rolled back since); null
  // when they cannot be created (the next call tries again). The same holds
  // for the drive tables and the restore table below.
  std::shared_ptr<VersionTables> getVersionTables(int version);
  // Drops file_N then folder_N and forgets the set (holders keep their
  // shares; see the class comment). True when the version has
  // no set; false when a drop fails (the set stays, without what was dropped).
  // For version 0 the restore table object (same table "file_0") is
  // forgotten too, so that the next getRestoreTable() creates it again.
  [[nodiscard]] bool dropVersionTables(int version);

  // The drive table of `version` (drive_1 for version 0), created when
  // missing; null when it cannot be created.
  std::shared_ptr<VersionDriveTable> getVersionDriveTable(int version);
  // Drops drive_N, whether or not it was opened before (it is attached
  // first), and forgets it; dropping drive_1 also forgets version 0's object.
  // Version 0 owns no drive table: nothing is dropped and the result is
  // true. True also when the table cannot be had; false when the drop fails
  // (it stays registered).
  [[nodiscard]] bool dropVersionDriveTable(int version);

  // The restore table "file_0" (RestoreFilesTable in a backup database,
  // RestoreSyncFilesTable in a sync one), created when missing; null when it
  // cannot be created (the next call tries again).
  std::shared_ptr<TableBase> getRestoreTable();
  // getRestoreTable() typed for the kind; null for the other kind.
  std::shared_ptr<RestoreFilesTable> getRestoreFilesTable();
  std::shared_ptr<RestoreSyncFilesTable> getRestoreSyncFilesTable();
  // Gets the restore table (creating it if needed), drops it (result
  // ignored) and forgets it, so that the next getRestoreTable() creates it
  // afresh. Version 0's set (whose files table is the same "file_0") is
  // forgotten too.
  void dropRestoreTable();

 private:
  // Each removes an object from its registry (under the lock) and lets this
  // object's share go; nothing is dropped. No-ops when there is none.
  void forgetRestoreTable();
  void forgetVersionTables(int version);
  void forgetDriveTable(int version);

  const TaskDbKind kind_;
  const std::string path_;
  ZRXCriticalWin lock_;
  std::unique_ptr<DbConnection> connection_;
  std::unique_ptr<VersionTable> versionTable_;
  std::unique_ptr<DriveTable> nextDriveTable_;
  // Guarded by lock_.
  std::shared_ptr<TableBase> restoreTable_;
  std::map<int, std::shared_ptr<VersionTables>> versionTables_;
  std::map<int, std::shared_ptr<VersionDriveTable>> driveTables_;
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_TASKDATABASE_H_
