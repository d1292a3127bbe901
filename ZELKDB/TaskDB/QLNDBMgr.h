// The task-database manager: opens the main database at start-up, and opens,
// caches, closes and deletes the task databases of backup and sync tasks, one
// registry per kind keyed by task uid. It also builds the short-lived helpers
// that the exports use on one version of one task.
//
// One object per process (taskDbManager(), also returned by GetZelkdbMgrObj()).
// Task database files: backup = backup folder + uid + ".db" (no separator:
// existing installations keep their files there), sync = sync folder + uid +
// ".db"; a uid too long for a file name gets the fixed stem of
// taskDbFileStem instead. A uid that could steer the path out of its folder
// (see isSafeTaskUid) opens and creates nothing: the call returns its
// failure value and logs one error line.
//
// Locking: the manager's lock guards the folders and both registries. A task
// database is opened under it, so two callers never open two connections to
// one file; connection locks are taken under it, never the reverse. The
// manager hands out plain pointers to task databases: callers must not close,
// delete or release a task database while other calls on it are running. The
// helpers share the ownership of the table objects they use, so deleting a
// version, its files or the restore table while other calls read them is
// safe: those calls get failures, never freed objects.
#ifndef ZELKDB_TASKDB_QLNDBMGR_H_
#define ZELKDB_TASKDB_QLNDBMGR_H_

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "ZELKDB/IZelkDBMgr.h"
#include "ZELKDB/TaskDB/TaskDbKind.h"
#include "ZELKDB/common/ZRXCritical.h"

namespace zelkdb {

class FilesHelper;
class FilesHelper_Sync;
class TaskDatabase;
class TaskInfoHelper;
class ZELKDB;

class QLNDBMgr final : public IZelkDBMgr {
 public:
  // Empty folders, no main database, empty registries.
  QLNDBMgr();
  // Releases every task database (each connection compacts and closes).
  ~QLNDBMgr() override;
  QLNDBMgr(const QLNDBMgr&) = delete;
  QLNDBMgr& operator=(const QLNDBMgr&) = delete;

  IZelkDB* getMainDB() override;

  // Folders as start-up computes them: the database folder, and the database
  // folder + separator + "syncTaskDB" + separator. Used as given (no separator
  // is added).
  void setBackupFolder(const std::string& folder);
  void setSyncFolder(const std::string& folder);
  std::string backupFolder() const;
  std::string syncFolder() const;

  // Opens "ZELKDB.db" in the backup folder with its table set. True at once
  // when the main database is already open; false when it cannot be opened
  // (a later call tries again).
  [[nodiscard]] bool openMainDatabase();

  // The registered task database of `uid`, else a newly opened and
  // registered one; null when the uid is unsafe or the file cannot be opened.
  // The object stays owned by the manager.
  TaskDatabase* findBackupTaskDb(const std::string& uid);
  TaskDatabase* findSyncTaskDb(const std::string& uid);
  TaskDatabase* findTaskDb(TaskDbKind kind, const std::string& uid);

  // When `uid` is registered: closes its connection without compacting,
  // releases the task database and unregisters it. Always true.
  bool closeBackupTaskDb(const std::string& uid);
  bool closeSyncTaskDb(const std::string& uid);

  // Finds or opens the task database and closes its connection's handle; the
  // object stays registered and reconnects on its next statement. False when
  // the task database cannot be found or opened.
  [[nodiscard]] bool closeTaskDbHandle(TaskDbKind kind, const std::string& uid);

  // Deletes the backup task database file of `uid`. A registered task
  // database is closed first and released once the file is gone; a file of
  // an unregistered uid is deleted too. True when no file remains (also when
  // there was none, and for an unsafe uid, which never has a file); false
  // when the file cannot be deleted (a registered task database then stays
  // registered, its handle closed). Sync task databases have no delete.
  [[nodiscard]] bool deleteBackupTaskDb(const std::string& uid);

  // Releases every task database of both registries (each connection
  // compacts and closes) and empties them. The manager stays usable.
  void releaseAll();

  // True once when a batch begun on the task database of `uid` was lost
  // since the last call: its task database was released (closeBackupTaskDb,
  // closeSyncTaskDb, deleteBackupTaskDb or releaseAll) while the batch was
  // open, so SQLite rolled it back. Clears the mark.
  [[nodiscard]] bool takeLostBatch(TaskDbKind kind, const std::string& uid);

  // Whether the task database file of `uid` exists in the folder the manager
  // was given for `kind`. Creates nothing. False for an unsafe uid.
  [[nodiscard]] bool taskDbFileExists(const std::string& uid, TaskDbKind kind);
  // The file name of the task database of `uid` (no uid check).
  std::string taskDbPath(TaskDbKind kind, const std::string& uid) const;

  // Helper factories for one (task uid, version). Each returns a new helper,
  // owned by the caller and meant for one call, or null when the task
  // database or one of the tables the helper needs cannot be had.
  //
  // Backup drive table of `version` and version table.
  std::unique_ptr<TaskInfoHelper> makeTaskInfoHelper(const std::string& uid, int version);
  // Backup file_N and folder_N; `taskDb`, when not null, receives the task
  // database (owned by the manager).
  std::unique_ptr<FilesHelper> makeFilesHelper(const std::string& uid, int version,
                                               TaskDatabase** taskDb = nullptr);
  // As makeFilesHelper, plus the restore table "file_0" (null in the helper
  // when it cannot be created).
  std::unique_ptr<FilesHelper> makeRestoreFilesHelper(const std::string& uid, int version);
  // Sync file_N, folder_N, the restore table (may be null), drive table of
  // `version` and version table.
  std::unique_ptr<FilesHelper_Sync> makeSyncHelper(const std::string& uid, int version);

 private:
  using Registry = std::map<std::string, std::unique_ptr<TaskDatabase>>;

  Registry& registry(TaskDbKind kind) { return kind == TaskDbKind::kBackup ? backup_ : sync_; }
  // Caller holds lock_.
  std::string pathLocked(TaskDbKind kind, const std::string& uid) const;
  bool closeRegistered(TaskDbKind kind, const std::string& uid);
  // Remembers a batch that is lost when `taskDb` goes away. Caller holds lock_.
  void noteLostBatchLocked(TaskDbKind kind, const std::string& uid, TaskDatabase& taskDb);

  mutable ZRXCriticalWin lock_;
  std::string backupFolder_;  // guarded by lock_
  std::string syncFolder_;    // guarded by lock_
  std::atomic<ZELKDB*> mainDb_{nullptr};  // not owned; the process-wide object
  Registry backup_;  // guarded by lock_
  Registry sync_;    // guarded by lock_
  // Task databases whose open batch was lost when they were released.
  std::set<std::pair<TaskDbKind, std::string>> lostBatches_;  // guarded by lock_
};

// The process-wide manager (a function-local static).
QLNDBMgr& taskDbManager();

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_QLNDBMGR_H_
