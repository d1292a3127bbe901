/*
 * Builds, recreates and drops the pair of tables of one version, and hands them out by concrete
 * type. attach() picks the classes from kind_ and stores them as TableBase; the typed getters
 * check the same kind_ before casting back. Each table has its own dropped mark, so a drop that
 * stops halfway can be resumed.
 */
#include "ZELKDB/TaskDB/VersionTables.h"

#include "ZELKDB/TaskDB/FileTables/FilesTable.h"
#include "ZELKDB/TaskDB/FileTables/FilesTable_Sync.h"
#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"
#include "ZELKDB/TaskDB/FileTables/FoldersTable_Sync.h"
#include "ZELKDB/common/TextUtils.h"

namespace zelkdb {

VersionTables::VersionTables(TaskDbKind kind, int version, DbConnection* connection)
    : kind_(kind), version_(version), connection_(connection) {}

VersionTables::~VersionTables() = default;

std::string VersionTables::tableName(const char* prefix, int version) {
  return formatText("%s_%d", prefix, version);
}

bool VersionTables::attach() {
  std::shared_ptr<TableBase> files;
  std::shared_ptr<TableBase> folders;
  if (kind_ == TaskDbKind::kBackup) {
    files = std::make_shared<FilesTable>();
    folders = std::make_shared<FoldersTable>();
  } else {
    files = std::make_shared<FilesTable_Sync>();
    folders = std::make_shared<FoldersTable_Sync>();
  }
  // The files table goes first: it takes the index names that both tables
  // share ("tNodeIndex").
  if (!files->attach(tableName("file", version_), connection_)) return false;
  if (!folders->attach(tableName("folder", version_), connection_)) return false;
  // Both members are set together, after both attaches. If the folders table fails, neither is
  // kept here, although file_N may already have been created in the file.
  files_ = std::move(files);
  folders_ = std::move(folders);
  return true;
}

bool VersionTables::recreateAfterRollback() {
  // Same order as attach(), so the files table is again first to take the shared index names. A
  // failure here returns before the folders table is tried.
  if (files_ != nullptr && !filesDropped_ && !files_->recreateAfterRollback()) return false;
  return folders_ == nullptr || foldersDropped_ || folders_->recreateAfterRollback();
}

bool VersionTables::dropTables() {
  // The objects are not released here: a helper on another thread may still
  // run statements through them. Those statements fail once the tables are
  // gone; the objects go with the last holder.
  if (files_ != nullptr && !filesDropped_) {
    if (!files_->dropTable()) return false;
    // Marked before the folders drop is tried: if that one fails, a second call skips file_N and
    // goes straight to folder_N.
    filesDropped_ = true;
  }
  if (folders_ != nullptr && !foldersDropped_) {
    if (!folders_->dropTable()) return false;
    foldersDropped_ = true;
  }
  return true;
}

std::shared_ptr<FilesTable> VersionTables::filesTable() const {
  if (kind_ != TaskDbKind::kBackup || filesDropped_) return nullptr;
  // The cast has no runtime check; it holds because attach() creates a FilesTable exactly when
  // kind_ is kBackup.
  return std::static_pointer_cast<FilesTable>(files_);
}

std::shared_ptr<FoldersTable> VersionTables::foldersTable() const {
  if (kind_ != TaskDbKind::kBackup || foldersDropped_) return nullptr;
  return std::static_pointer_cast<FoldersTable>(folders_);
}

std::shared_ptr<FilesTable_Sync> VersionTables::syncFilesTable() const {
  if (kind_ != TaskDbKind::kSync || filesDropped_) return nullptr;
  return std::static_pointer_cast<FilesTable_Sync>(files_);
}

std::shared_ptr<FoldersTable_Sync> VersionTables::syncFoldersTable() const {
  if (kind_ != TaskDbKind::kSync || foldersDropped_) return nullptr;
  return std::static_pointer_cast<FoldersTable_Sync>(folders_);
}

}  // namespace zelkdb
