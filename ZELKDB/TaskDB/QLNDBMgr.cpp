#include "ZELKDB/TaskDB/QLNDBMgr.h"

#include <utility>

#include "ZELKDB/MainDB/ZELKDB.h"
#include "ZELKDB/TaskDB/DriveTable.h"
#include "ZELKDB/TaskDB/FileTables/FilesTable.h"
#include "ZELKDB/TaskDB/FileTables/FilesTable_Sync.h"
#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"
#include "ZELKDB/TaskDB/FileTables/FoldersTable_Sync.h"
#include "ZELKDB/TaskDB/FileTables/RestoreFilesTable.h"
#include "ZELKDB/TaskDB/FileTables/RestoreSyncFilesTable.h"
#include "ZELKDB/TaskDB/TaskDatabase.h"
#include "ZELKDB/TaskDB/TaskUid.h"
#include "ZELKDB/TaskDB/VersionDriveTable.h"
#include "ZELKDB/TaskDB/VersionTable.h"
#include "ZELKDB/TaskDB/VersionTables.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/helpers/FilesHelper.h"
#include "ZELKDB/helpers/TaskInfoHelper.h"
#include "ZELKDB/helpers/TaskSyncHelper.h"
#include "ZELKDB/platform/Files.h"
#include "ZELKDB/sqlite/DbConnection.h"

namespace zelkdb {

namespace {

constexpr const char* kMainDbFileName = "ZELKDB.db";
constexpr const char* kTaskDbSuffix = ".db";

// The uid check at every place where a uid would become a file name. The uid
// itself is not logged: it may hold control characters.
bool acceptUid(const std::string& uid, const char* operation) {
  if (isSafeTaskUid(uid)) return true;
  ZELK_LOG_ERROR("[ZELK_DB] [%s] rejected a task uid that is not a plain file name", operation);
  return false;
}

// SQLite side files of a database; a stale journal left beside a deleted file
// would otherwise be rolled into the next file of that name.
void deleteSideFiles(const std::string& path) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::string side = path + suffix;
    if (isFile(side)) (void)deleteFile(side);
  }
}

}  // namespace

QLNDBMgr::QLNDBMgr() = default;

QLNDBMgr::~QLNDBMgr() { releaseAll(); }

IZelkDB* QLNDBMgr::getMainDB() { return mainDb_.load(std::memory_order_acquire); }

void QLNDBMgr::setBackupFolder(const std::string& folder) {
  ZRXGuard guard(&lock_);
  backupFolder_ = folder;
}

void QLNDBMgr::setSyncFolder(const std::string& folder) {
  ZRXGuard guard(&lock_);
  syncFolder_ = folder;
}

std::string QLNDBMgr::backupFolder() const {
  ZRXGuard guard(&lock_);
  return backupFolder_;
}

std::string QLNDBMgr::syncFolder() const {
  ZRXGuard guard(&lock_);
  return syncFolder_;
}

bool QLNDBMgr::openMainDatabase() {
  const std::string path = joinPath(backupFolder(), kMainDbFileName);
  // The main-database object serialises concurrent opens itself, so no
  // manager lock is held here.
  // open() returns at once when the main database is already open.
  ZELKDB& mainDb = mainDbObject();
  if (!mainDb.open(path)) return false;
  mainDb_.store(&mainDb, std::memory_order_release);
  return true;
}

std::string QLNDBMgr::pathLocked(TaskDbKind kind, const std::string& uid) const {
  const std::string& folder = kind == TaskDbKind::kBackup ? backupFolder_ : syncFolder_;
  // The uid is joined without a separator, so the file name begins with the
  // folder's last component ("db" + uid + ".db" with the default folder).
  const std::size_t cut = folder.find_last_of("/\\");
  const std::string_view tail =
      cut == std::string::npos ? std::string_view(folder) : std::string_view(folder).substr(cut + 1);
  const std::string path = folder + taskDbFileStem(tail, uid) + kTaskDbSuffix;
  // A file name that Windows takes for a device ("nul.db", "COM1.db") names
  // the device in an ordinary path; its long-path form names the file.
  std::string name;
  splitPath(path, nullptr, &name);
  return isDeviceName(name) ? toLongPath(path) : path;
}

std::string QLNDBMgr::taskDbPath(TaskDbKind kind, const std::string& uid) const {
  ZRXGuard guard(&lock_);
  return pathLocked(kind, uid);
}

TaskDatabase* QLNDBMgr::findTaskDb(TaskDbKind kind, const std::string& uid) {
  if (!acceptUid(uid, kind == TaskDbKind::kBackup ? "findBackupTaskDb" : "findSyncTaskDb")) {
    return nullptr;
  }
  // The open runs under the manager lock: two callers on one new uid must not
  // make two connections to one file (releasing the loser's connection would
  // compact the file under the winner). Lock order: the connection's lock is
  // taken under the manager's, never the reverse; the task database's own
  // lock is not taken while opening.
  ZRXGuard guard(&lock_);
  Registry& map = registry(kind);
  auto found = map.find(uid);
  if (found != map.end()) return found->second.get();
  auto taskDb = std::make_unique<TaskDatabase>(kind, pathLocked(kind, uid));
  if (!taskDb->open()) return nullptr;
  TaskDatabase* result = taskDb.get();
  map.emplace(uid, std::move(taskDb));
  return result;
}

TaskDatabase* QLNDBMgr::findBackupTaskDb(const std::string& uid) {
  return findTaskDb(TaskDbKind::kBackup, uid);
}

TaskDatabase* QLNDBMgr::findSyncTaskDb(const std::string& uid) {
  return findTaskDb(TaskDbKind::kSync, uid);
}

bool QLNDBMgr::closeRegistered(TaskDbKind kind, const std::string& uid) {
  ZRXGuard guard(&lock_);
  Registry& map = registry(kind);
  auto found = map.find(uid);
  if (found == map.end()) return true;
  // Closing the handle first means the release below does not compact.
  if (DbConnection* connection = found->second->connection()) connection->closeHandle();
  noteLostBatchLocked(kind, uid, *found->second);
  map.erase(found);
  return true;
}

void QLNDBMgr::noteLostBatchLocked(TaskDbKind kind, const std::string& uid,
                                   TaskDatabase& taskDb) {
  // The flag of a batch outlives a closed handle, so a batch open when the
  // handle was closed earlier counts too; releasing the connection rolls
  // whatever it holds back.
  DbConnection* connection = taskDb.connection();
  if (connection != nullptr && connection->inTransaction()) lostBatches_.emplace(kind, uid);
}

bool QLNDBMgr::takeLostBatch(TaskDbKind kind, const std::string& uid) {
  ZRXGuard guard(&lock_);
  return lostBatches_.erase({kind, uid}) > 0;
}

bool QLNDBMgr::closeBackupTaskDb(const std::string& uid) {
  return closeRegistered(TaskDbKind::kBackup, uid);
}

bool QLNDBMgr::closeSyncTaskDb(const std::string& uid) {
  return closeRegistered(TaskDbKind::kSync, uid);
}

bool QLNDBMgr::closeTaskDbHandle(TaskDbKind kind, const std::string& uid) {
  TaskDatabase* taskDb = findTaskDb(kind, uid);
  if (taskDb == nullptr || taskDb->connection() == nullptr) return false;
  taskDb->connection()->closeHandle();
  return true;
}

bool QLNDBMgr::deleteBackupTaskDb(const std::string& uid) {
  // No task database file is ever made for an unsafe uid, so none can remain:
  // deleting such a task's row must not be held up here.
  if (!isSafeTaskUid(uid)) return true;
  ZRXGuard guard(&lock_);
  const std::string path = pathLocked(TaskDbKind::kBackup, uid);
  auto found = backup_.find(uid);
  if (found != backup_.end()) {
    if (DbConnection* connection = found->second->connection()) connection->closeHandle();
  }
  // The file goes whether or not the task database was opened in this run. A
  // folder of that name is not deleted, and is reported.
  if ((isFile(path) || isFolder(path)) && !deleteFile(path)) {
    ZELK_LOG_ERROR("[ZELK_DB] [deleteBackupTaskDb] delete task database file failed");
    return false;
  }
  deleteSideFiles(path);
  // Released after the file is gone; its handle is closed, so the release
  // neither compacts nor recreates the file.
  if (found != backup_.end()) {
    noteLostBatchLocked(TaskDbKind::kBackup, uid, *found->second);
    backup_.erase(found);
  }
  return true;
}

void QLNDBMgr::releaseAll() {
  // Released under the lock, so that no caller opens a second connection to
  // a file whose connection is still compacting.
  for (TaskDbKind kind : {TaskDbKind::kBackup, TaskDbKind::kSync}) {
    ZRXGuard guard(&lock_);
    Registry& map = registry(kind);
    for (auto& [uid, taskDb] : map) noteLostBatchLocked(kind, uid, *taskDb);
    map.clear();
  }
}

bool QLNDBMgr::taskDbFileExists(const std::string& uid, TaskDbKind kind) {
  if (!acceptUid(uid, "taskDbFileExists")) return false;
  return isFile(taskDbPath(kind, uid));
}

std::unique_ptr<TaskInfoHelper> QLNDBMgr::makeTaskInfoHelper(const std::string& uid,
                                                             int version) {
  TaskDatabase* taskDb = findBackupTaskDb(uid);
  if (taskDb == nullptr || taskDb->versionTable() == nullptr) return nullptr;
  std::shared_ptr<VersionDriveTable> drive = taskDb->getVersionDriveTable(version);
  std::shared_ptr<DriveTable> driveTable = drive != nullptr ? drive->driveTable() : nullptr;
  if (driveTable == nullptr) return nullptr;
  return std::make_unique<TaskInfoHelper>(std::move(driveTable), taskDb->versionTable());
}

std::unique_ptr<FilesHelper> QLNDBMgr::makeFilesHelper(const std::string& uid, int version,
                                                       TaskDatabase** taskDb) {
  TaskDatabase* found = findBackupTaskDb(uid);
  if (found == nullptr) return nullptr;
  if (taskDb != nullptr) *taskDb = found;
  std::shared_ptr<VersionTables> tables = found->getVersionTables(version);
  if (tables == nullptr) return nullptr;
  // The helper shares the tables, not the set: a drop of the version on
  // another thread then leaves this helper's objects alive.
  std::shared_ptr<FilesTable> files = tables->filesTable();
  std::shared_ptr<FoldersTable> folders = tables->foldersTable();
  if (files == nullptr || folders == nullptr) return nullptr;
  return std::make_unique<FilesHelper>(std::move(files), std::move(folders));
}

std::unique_ptr<FilesHelper> QLNDBMgr::makeRestoreFilesHelper(const std::string& uid,
                                                              int version) {
  TaskDatabase* taskDb = findBackupTaskDb(uid);
  if (taskDb == nullptr) return nullptr;
  std::shared_ptr<VersionTables> tables = taskDb->getVersionTables(version);
  if (tables == nullptr) return nullptr;
  std::shared_ptr<FilesTable> files = tables->filesTable();
  std::shared_ptr<FoldersTable> folders = tables->foldersTable();
  if (files == nullptr || folders == nullptr) return nullptr;
  return std::make_unique<FilesHelper>(std::move(files), std::move(folders),
                                       taskDb->getRestoreFilesTable());
}

std::unique_ptr<FilesHelper_Sync> QLNDBMgr::makeSyncHelper(const std::string& uid, int version) {
  TaskDatabase* taskDb = findSyncTaskDb(uid);
  if (taskDb == nullptr) return nullptr;
  std::shared_ptr<VersionTables> tables = taskDb->getVersionTables(version);
  if (tables == nullptr) return nullptr;
  std::shared_ptr<FilesTable_Sync> files = tables->syncFilesTable();
  std::shared_ptr<FoldersTable_Sync> folders = tables->syncFoldersTable();
  if (files == nullptr || folders == nullptr) return nullptr;
  if (taskDb->versionTable() == nullptr) return nullptr;
  std::shared_ptr<VersionDriveTable> drive = taskDb->getVersionDriveTable(version);
  std::shared_ptr<DriveTable> driveTable = drive != nullptr ? drive->driveTable() : nullptr;
  if (driveTable == nullptr) return nullptr;
  return std::make_unique<FilesHelper_Sync>(std::move(files), std::move(folders),
                                            taskDb->getRestoreSyncFilesTable(),
                                            std::move(driveTable), taskDb->versionTable());
}

QLNDBMgr& taskDbManager() {
  static QLNDBMgr manager;
  return manager;
}

}  // namespace zelkdb

extern "C" ZELKDB_EXPORT IZelkDBMgr* GetZelkdbMgrObj() { return &zelkdb::taskDbManager(); }
