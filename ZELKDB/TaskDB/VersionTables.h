// The files table file_N and the folders table folder_N of one version N of a
// task database. Backup databases use FilesTable/FoldersTable, sync databases
// FilesTable_Sync/FoldersTable_Sync. Shares the ownership of both table
// objects with the helpers that use them: a drop removes the tables from the
// file, and an object that a helper still holds stays alive (its statements
// then fail) until the helper lets it go. The table members are set once by
// attach(), before the set is shared, and never change afterwards; only the
// dropped marks do. The connection belongs to the task database.
#ifndef ZELKDB_TASKDB_VERSIONTABLES_H_
#define ZELKDB_TASKDB_VERSIONTABLES_H_

#include <atomic>
#include <memory>
#include <string>

#include "ZELKDB/TaskDB/TaskDbKind.h"

namespace zelkdb {

class DbConnection;
class FilesTable;
class FilesTable_Sync;
class FoldersTable;
class FoldersTable_Sync;
class TableBase;

class VersionTables {
 public:
  // `connection` is owned by the task database and outlives this object.
  VersionTables(TaskDbKind kind, int version, DbConnection* connection);
  ~VersionTables();
  VersionTables(const VersionTables&) = delete;
  VersionTables& operator=(const VersionTables&) = delete;

  // Name of a per-version table: "%s_%d" of `prefix` and `version`
  // (negative versions give names such as "file_-2").
  static std::string tableName(const char* prefix, int version);

  // Attaches file_N, then folder_N (creating them in the file). False when
  // either fails; the object then holds no table.
  [[nodiscard]] bool attach();

  // Drops file_N, then folder_N, marking each dropped after its drop; a table
  // marked dropped is not dropped again. A failed drop stops and returns
  // false; what was not dropped stays usable here.
  [[nodiscard]] bool dropTables();
  // TableBase::recreateAfterRollback on both tables (not on a dropped one:
  // that would make it again).
  [[nodiscard]] bool recreateAfterRollback();

  TaskDbKind kind() const { return kind_; }
  int version() const { return version_; }
  DbConnection* connection() const { return connection_; }

  // The typed tables; null when dropped, or when the kind does not match
  // (a backup set has no sync tables and the reverse). The holder shares
  // their ownership.
  std::shared_ptr<FilesTable> filesTable() const;
  std::shared_ptr<FoldersTable> foldersTable() const;
  std::shared_ptr<FilesTable_Sync> syncFilesTable() const;
  std::shared_ptr<FoldersTable_Sync> syncFoldersTable() const;

 private:
  TaskDbKind kind_;
  int version_;
  DbConnection* connection_;  // not owned; owned by the task database
  // Set by attach() only.
  std::shared_ptr<TableBase> files_;
  std::shared_ptr<TableBase> folders_;
  std::atomic<bool> filesDropped_{false};
  std::atomic<bool> foldersDropped_{false};
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_VERSIONTABLES_H_
