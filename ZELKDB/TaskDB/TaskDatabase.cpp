#include "ZELKDB/TaskDB/TaskDatabase.h"

#include <set>
#include <utility>

#include "ZELKDB/TaskDB/DriveTable.h"
#include "ZELKDB/TaskDB/FileTables/RestoreFilesTable.h"
#include "ZELKDB/TaskDB/FileTables/RestoreSyncFilesTable.h"
#include "ZELKDB/TaskDB/VersionDriveTable.h"
#include "ZELKDB/TaskDB/VersionTable.h"
#include "ZELKDB/TaskDB/VersionTables.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/sqlite/DbConnection.h"

namespace zelkdb {

namespace {

constexpr const char* kVersionTableName = "version";
constexpr const char* kRestoreTableName = "file_0";
// The version whose files table is the restore table "file_0".
constexpr int kRestoreTableVersion = 0;
// Version 0 reads the drive table of version 1 (drive_1) and has none of its
// own.
constexpr int kDriveSharingVersion = 0;
constexpr int kDriveOwningVersion = 1;

}  // namespace

TaskDatabase::TaskDatabase(TaskDbKind kind, std::string path)
    : kind_(kind), path_(std::move(path)) {}

TaskDatabase::~TaskDatabase() {
  // Tables first: they point at the connection.
  driveTables_.clear();
  versionTables_.clear();
  restoreTable_.reset();
  nextDriveTable_.reset();
  versionTable_.reset();
  connection_.reset();
}

bool TaskDatabase::open() {
  connection_ = DbConnection::create(path_);
  if (connection_ == nullptr) {
    ZELK_LOG_ERROR("[DBERR] open task database failed");
    return false;
  }
  auto version = std::make_unique<VersionTable>();
  if (!version->attach(kVersionTableName, connection_.get())) {
    ZELK_LOG_ERROR("[DBERR] create version table failed");
    return false;
  }
  std::set<int> ids;
  if (!version->getVersionIds(ids)) return false;
  const int next = ids.empty() ? 1 : *ids.rbegin() + 1;
  // Nothing reads this table object; attaching it creates the drive table of
  // the next version ahead of its first use.
  auto drive = std::make_unique<DriveTable>();
  if (!drive->attach(VersionDriveTable::tableName(next), connection_.get())) return false;
  versionTable_ = std::move(version);
  nextDriveTable_ = std::move(drive);
  return true;
}

std::shared_ptr<VersionTables> TaskDatabase::getVersionTables(int version) {
  std::shared_ptr<VersionTables> known;
  {
    ZRXGuard guard(&lock_);
    auto found = versionTables_.find(version);
    if (found != versionTables_.end()) known = found->second;
  }
  // Tables created inside a batch that was rolled back are gone: made again
  // (outside the lock, as they run statements).
  if (known != nullptr) return known->recreateAfterRollback() ? known : nullptr;
  if (connection_ == nullptr) return nullptr;
  // Creating the tables runs statements, so it happens outside the lock. Two
  // callers may both build the set; the first to register wins and the other
  // frees its objects (the tables themselves were created once: "if not exists").
  auto built = std::make_shared<VersionTables>(kind_, version, connection_.get());
  if (!built->attach()) return nullptr;
  ZRXGuard guard(&lock_);
  auto [it, inserted] = versionTables_.emplace(version, std::move(built));
  (void)inserted;
  return it->second;
}

bool TaskDatabase::dropVersionTables(int version) {
  std::shared_ptr<VersionTables> set;
  {
    ZRXGuard guard(&lock_);
    auto found = versionTables_.find(version);
    if (found == versionTables_.end()) return true;
    set = std::move(found->second);
    versionTables_.erase(found);
  }
  // The drops run statements: outside the lock.
  const bool dropped = set->dropTables();
  // The files table of version 0 is the restore table: its object would now
  // run on a table that is gone (or half gone), so it is forgotten and the
  // next restore call creates the table again.
  if (version == kRestoreTableVersion) forgetRestoreTable();
  if (dropped) return true;
  ZRXGuard guard(&lock_);
  // Keep what could not be dropped registered, unless a caller registered a
  // fresh set meanwhile.
  versionTables_.emplace(version, std::move(set));
  return false;
}

std::shared_ptr<VersionDriveTable> TaskDatabase::getVersionDriveTable(int version) {
  std::shared_ptr<VersionDriveTable> known;
  {
    ZRXGuard guard(&lock_);
    auto found = driveTables_.find(version);
    if (found != driveTables_.end()) known = found->second;
  }
  if (known != nullptr) return known->recreateAfterRollback() ? known : nullptr;
  if (connection_ == nullptr) return nullptr;
  auto built = std::make_shared<VersionDriveTable>(version, connection_.get());
  if (!built->attach()) return nullptr;
  ZRXGuard guard(&lock_);
  auto [it, inserted] = driveTables_.emplace(version, std::move(built));
  (void)inserted;
  return it->second;
}

bool TaskDatabase::dropVersionDriveTable(int version) {
  // drive_1 belongs to version 1; version 0 only reads it.
  if (version == kDriveSharingVersion) return true;
  // The table goes whether or not this process opened it: getting it
  // attaches (and creates) it first. A table that cannot be had is as good
  // as dropped.
  if (getVersionDriveTable(version) == nullptr) return true;
  std::shared_ptr<VersionDriveTable> drive;
  {
    ZRXGuard guard(&lock_);
    auto found = driveTables_.find(version);
    if (found == driveTables_.end()) return true;
    drive = std::move(found->second);
    driveTables_.erase(found);
  }
  if (drive->dropTable()) {
    // Version 0's object names the same table.
    if (version == kDriveOwningVersion) forgetDriveTable(kDriveSharingVersion);
    return true;
  }
  ZRXGuard guard(&lock_);
  driveTables_.emplace(version, std::move(drive));
  return false;
}

void TaskDatabase::forgetDriveTable(int version) {
  std::shared_ptr<VersionDriveTable> forgotten;
  ZRXGuard guard(&lock_);
  auto found = driveTables_.find(version);
  if (found == driveTables_.end()) return;
  forgotten = std::move(found->second);
  driveTables_.erase(found);
}

std::shared_ptr<TableBase> TaskDatabase::getRestoreTable() {
  std::shared_ptr<TableBase> known;
  {
    ZRXGuard guard(&lock_);
    known = restoreTable_;
  }
  if (known != nullptr) return known->recreateAfterRollback() ? known : nullptr;
  if (connection_ == nullptr) return nullptr;
  std::shared_ptr<TableBase> built;
  if (kind_ == TaskDbKind::kBackup) {
    built = std::make_shared<RestoreFilesTable>();
  } else {
    built = std::make_shared<RestoreSyncFilesTable>();
  }
  if (!built->attach(kRestoreTableName, connection_.get())) return nullptr;
  ZRXGuard guard(&lock_);
  if (restoreTable_ == nullptr) restoreTable_ = std::move(built);
  return restoreTable_;
}

std::shared_ptr<RestoreFilesTable> TaskDatabase::getRestoreFilesTable() {
  if (kind_ != TaskDbKind::kBackup) return nullptr;
  return std::static_pointer_cast<RestoreFilesTable>(getRestoreTable());
}

std::shared_ptr<RestoreSyncFilesTable> TaskDatabase::getRestoreSyncFilesTable() {
  if (kind_ != TaskDbKind::kSync) return nullptr;
  return std::static_pointer_cast<RestoreSyncFilesTable>(getRestoreTable());
}

void TaskDatabase::dropRestoreTable() {
  if (getRestoreTable() == nullptr) return;
  std::shared_ptr<TableBase> table;
  {
    ZRXGuard guard(&lock_);
    table = std::move(restoreTable_);
  }
  // The drop's result is not reported: the next getRestoreTable() creates
  // the table again either way.
  if (table != nullptr) (void)table->dropTable();
  // "file_0" is also the files table of version 0: forget that set, so that
  // the next use of version 0 creates the table again as well.
  forgetVersionTables(kRestoreTableVersion);
}

void TaskDatabase::forgetRestoreTable() {
  std::shared_ptr<TableBase> forgotten;
  ZRXGuard guard(&lock_);
  forgotten = std::move(restoreTable_);
}

void TaskDatabase::forgetVersionTables(int version) {
  std::shared_ptr<VersionTables> forgotten;
  ZRXGuard guard(&lock_);
  auto found = versionTables_.find(version);
  if (found == versionTables_.end()) return;
  forgotten = std::move(found->second);
  versionTables_.erase(found);
}

}  // namespace zelkdb
