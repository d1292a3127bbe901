/*
 * Keeps one drive table object together with a dropped mark: attach() stores the object,
 * dropTable() sets the mark, and later calls test the mark instead of clearing the pointer.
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
  auto drive = std::make_shared<DriveTable>();
  if (!drive->attach(tableName(version_), connection_)) return false;
  // Stored only after a successful attach, so a failure leaves drive_ null.
  drive_ = std::move(drive);
  return true;
}

bool VersionDriveTable::recreateAfterRollback() {
  return drive_ == nullptr || dropped_ || drive_->recreateAfterRollback();
}

bool VersionDriveTable::dropTable() {
  if (drive_ == nullptr || dropped_) return true;
  // The object stays for helpers that still hold it (see the header).
  if (!drive_->dropTable()) return false;
  // Set only after the drop succeeded, so a failed drop can be tried again.
  dropped_ = true;
  return true;
}

std::shared_ptr<DriveTable> VersionDriveTable::driveTable() const {
  if (dropped_) return nullptr;
  return drive_;
}

}  // namespace zelkdb
