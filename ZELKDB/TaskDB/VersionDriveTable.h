// The drive table of one version N of a task database: drive_N, or drive_1
// for version 0 (versions 0 and 1 share one table). Owns its table object;
// the connection belongs to the task database.
#ifndef ZELKDB_TASKDB_VERSIONDRIVETABLE_H_
#define ZELKDB_TASKDB_VERSIONDRIVETABLE_H_

#include <memory>
#include <string>

namespace zelkdb {

class DbConnection;
class DriveTable;

class VersionDriveTable {
 public:
  // `connection` is owned by the task database and outlives this object.
  VersionDriveTable(int version, DbConnection* connection);
  ~VersionDriveTable();
  VersionDriveTable(const VersionDriveTable&) = delete;
  VersionDriveTable& operator=(const VersionDriveTable&) = delete;

  // "drive_N", with N = 1 for version 0.
  static std::string tableName(int version);

  // Attaches the drive table (creating it in the file). False on failure; the
  // object then holds no table.
  [[nodiscard]] bool attach();
  // Drops the table and deletes its object; false (table kept) when the drop
  // fails. True when there is no table.
  [[nodiscard]] bool dropTable();
  // TableBase::recreateAfterRollback on the drive table.
  [[nodiscard]] bool recreateAfterRollback();

  int version() const { return version_; }
  DbConnection* connection() const { return connection_; }
  // Owned by this object; null before attach() succeeded or after a drop.
  DriveTable* driveTable() const { return drive_.get(); }

 private:
  int version_;
  DbConnection* connection_;  // not owned; owned by the task database
  std::unique_ptr<DriveTable> drive_;
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_VERSIONDRIVETABLE_H_
