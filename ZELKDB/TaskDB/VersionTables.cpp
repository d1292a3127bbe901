/*
 * Builds, drops and hands out the pair of tables that belongs to one version. The kind chosen at
 * construction selects the classes in attach() and again the casts in the typed getters, so both
 * places must agree. Both steps that touch the file take the files table before the folders table.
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
  std::unique_ptr<TableBase> files;
  std::unique_ptr<TableBase> folders;
  if (kind_ == TaskDbKind::kBackup) {
    files = std::make_unique<FilesTable>();
    folders = std::make_unique<FoldersTable>();
  } else {
    files = std::make_unique<FilesTable_Sync>();
    folders = std::make_unique<FoldersTable_Sync>();
  }
  // The files table goes first: it takes the index names that both tables
  // share ("tNodeIndex").
  if (!files->attach(tableName("file", version_), connection_)) return false;
  if (!folders->attach(tableName("folder", version_), connection_)) return false;
  // Both objects stay local until the second attach succeeds, so the members change together or
  // not at all.
  files_ = std::move(files);
  folders_ = std::move(folders);
  return true;
}

bool VersionTables::recreateAfterRollback() {
  // After a drop that stopped halfway only the folders table may be left, so each pointer is
  // tested on its own.
  if (files_ != nullptr && !files_->recreateAfterRollback()) return false;
  return folders_ == nullptr || folders_->recreateAfterRollback();
}

bool VersionTables::dropTables() {
  if (files_ != nullptr) {
    if (!files_->dropTable()) return false;
    // Released at once so that a repeated call resumes where the last one stopped: if folder_3
    // fails after file_3 went, the next call tries only folder_3.
    files_.reset();
  }
  if (folders_ != nullptr) {
    if (!folders_->dropTable()) return false;
    folders_.reset();
  }
  return true;
}

FilesTable* VersionTables::filesTable() const {
  // The unchecked cast is valid because attach() creates this class for the same kind.
  return kind_ == TaskDbKind::kBackup ? static_cast<FilesTable*>(files_.get()) : nullptr;
}

FoldersTable* VersionTables::foldersTable() const {
  return kind_ == TaskDbKind::kBackup ? static_cast<FoldersTable*>(folders_.get()) : nullptr;
}

FilesTable_Sync* VersionTables::syncFilesTable() const {
  return kind_ == TaskDbKind::kSync ? static_cast<FilesTable_Sync*>(files_.get()) : nullptr;
}

FoldersTable_Sync* VersionTables::syncFoldersTable() const {
  return kind_ == TaskDbKind::kSync ? static_cast<FoldersTable_Sync*>(folders_.get()) : nullptr;
}

}  // namespace zelkdb
