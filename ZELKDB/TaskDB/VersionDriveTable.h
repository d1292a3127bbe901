// The drive table of one version N of a task database: drive_N, or drive_1
// for version 0 (versions 0 and 1 share one table). Shares the ownership of
// its table object with the helpers that use it: a drop removes the table
// from the file, and the object lives on (its statements failing) until the
// last helper lets it go. The member is set once by attach(), before the
// object is shared. The connection belongs to the task database.
#ifndef ZELKDB_TASKDB_VERSIONDRIVETABLE_H_
#define ZELKDB_TASKDB_VERSIONDRIVETABLE_H_

#include <atomic>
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
  // Drops the table and marks it dropped; false (table kept) when the drop
  // fails. True when there is no table or it was dropped already.
  [[nodiscard]] bool dropTable();
  // TableBase::recreateAfterRollback on the drive table.
  [[nodiscard]] bool recreateAfterRollback();

  int version() const { return version_; }
  DbConnection* connection() const { return connection_; }
  // Null before attach() succeeded or after a drop; the holder shares its
  // ownership.
  std::shared_ptr<DriveTable> driveTable() const;

 private:
  int version_;
  DbConnection* connection_;  // not owned; owned by the task database
  std::shared_ptr<DriveTable> drive_;  // set by attach() only
  std::atomic<bool> dropped_{false};
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_VERSIONDRIVETABLE_H_
