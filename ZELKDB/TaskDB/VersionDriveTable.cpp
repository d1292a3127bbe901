/*
 * Wraps one drive table object: attach() builds it, and the rollback and drop steps pass through
 * to it, counting an absent table as success.
 */
#include "ZELKDB/TaskDB/VersionDriveTable.h"

#include "ZELKDB/TaskDB/DriveTable.h"
#include "ZELKDB/common/TextUtils.h"

namespace zelkdb {

VersionDriveTable::VersionDriveTable(int version, DbConnection* connection)
    : version_(version), connection_(connection) {}

VersionDriveTable::~VersionDriveTable() = default;

std::string VersionDriveTable::tableName(int version) {
  return formatText("%s_%d", "drive", version == 0 ? 1 : version);
}

bool VersionDriveTable::attach() {
  auto drive = std::make_unique<DriveTable>();
  // The member is set only after the attach succeeds, so a failed call leaves drive_ as it was.
  if (!drive->attach(tableName(version_), connection_)) return false;
  drive_ = std::move(drive);
  return true;
}

bool VersionDriveTable::recreateAfterRollback() {
  return drive_ == nullptr || drive_->recreateAfterRollback();
}

bool VersionDriveTable::dropTable() {
  if (drive_ == nullptr) return true;
  if (!drive_->dropTable()) return false;
  drive_.reset();
  return true;
}

}  // namespace zelkdb
