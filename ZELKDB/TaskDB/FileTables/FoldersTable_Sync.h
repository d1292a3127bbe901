// The folders table folder_N of a sync task database: the same table and
// statements as the backup folders table. The row with id -2 of version 0
// keeps the version of the last restore in its msg.
//
// Every per-folder statement is a cached prepared statement with all values
// bound; the texts are built once, when the table is attached. Rows come
// back in ascending id; lists deliver each row to a sink and follow the
// paging convention of the files table. Every operation returns false when
// its statement fails (or the table is not attached) and for a null output.
#ifndef ZELKDB_TASKDB_FILETABLES_FOLDERSTABLE_SYNC_H_
#define ZELKDB_TASKDB_FILETABLES_FOLDERSTABLE_SYNC_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"
#include "ZELKDB/TaskDB/FileTables/SyncRowQueries.h"
#include "ZELKDB/sqlite/SqlValue.h"
#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

// Longest text of a folder row, in bytes; longer texts are cut at a
// character boundary.
inline constexpr std::size_t kSyncFolderTextBytes = kFolderTextBytes;

// The in-memory row of a sync folders table: the backup folder row. The sync
// readers fill msg as well.
using SyncFolderRow = FolderRow;
using SyncFolderRows = std::vector<SyncFolderRow>;

// Where a folder list delivers its rows; see SyncRowSink.
using SyncFolderSink = SyncRowSink<SyncFolderRow>;

class FoldersTable_Sync : public TableBase {
 public:
  // Creates the table with its two indexes (index failures are ignored),
  // adds columns that older files lack and builds the statement texts.
  bool createTable() override;

  // True when a row with that id exists (false also when the query fails).
  bool folderExists(int id);
  bool addFolder(const SyncFolderRow& row);
  // Rewrites every column of row.id; updateFolder empties msg,
  // updateFolderWithMsg takes it from the row.
  bool updateFolder(const SyncFolderRow& row);
  bool updateFolderWithMsg(const SyncFolderRow& row);
  // The status and the code (always written).
  bool setFolderStatus(int id, int stored, int code);
  // True also when no row matched.
  bool deleteFolder(int id);
  // True when the query ran. A missing row leaves `row` holding the id, pid
  // 0, status 0 and empty texts; `found` (optional) tells the two apart.
  bool getFolderById(int id, SyncFolderRow* row, bool* found = nullptr);
  // First row whose node equals the plain text (encoded for the look-up);
  // true whenever the query ran, the row untouched when nothing matched.
  bool getFolderByTNode(const std::string& tNode, SyncFolderRow* row);
  bool getFolderBySNode(const std::string& sNode, SyncFolderRow* row);
  // True whenever the query ran; `msg` is set only when the row exists.
  bool getMsgById(int id, std::string* msg);

  // Folders of that source node in stored status 2.
  bool listFoldersBySNodeDone(const std::string& sNode, const SyncFolderSink& out);
  // At most 100 folders of that name with id >= start id.
  bool listFoldersByName(const std::string& name, int startId, const SyncFolderSink& out);
  bool listFolders(int count, int startId, const SyncFolderSink& out);
  bool listFoldersByParent(int pid, int startId, int count, const SyncFolderSink& out);
  bool listAllFoldersOfParent(int pid, const SyncFolderSink& out);
  bool listFoldersByTDid(int tDid, int startId, int count, const SyncFolderSink& out);
  bool listFoldersBySNode(const std::string& sNode, int startId, int count, const SyncFolderSink& out);
  bool listFoldersByGuid(int guid, int startId, int count, const SyncFolderSink& out);
  bool countFolders(int* count);

 private:
  enum Sql : std::size_t {
    kExists, kInsert, kUpdate, kSetStatus, kDelete, kById, kByTNode, kBySNode, kMsgById,
    kBySNodeDone, kByName, kFrom, kByParent, kAllOfParent, kByTDid, kBySNodePage, kByGuid,
    kCount, kSqlCount
  };
  void buildSql();
  bool selectRows(const std::string& sql, const SqlValues& binds, int limit,
                  const SyncFolderSink& out);
  bool selectFirst(const std::string& sql, const SqlValues& binds, SyncFolderRow* row);
  bool runWrite(const std::string& sql, const SqlValues& binds);
  bool writeRow(const SyncFolderRow& row, bool keepMsg);

  std::array<std::string, kSqlCount> sql_;

 public:
  // ---- reports and state corrections (FoldersTable_Sync_Reports.cpp) ------
  // Every folder in stored status `fromStored` takes `toStored`.
  bool moveFoldersStatus(int fromStored, int toStored);
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_FOLDERSTABLE_SYNC_H_
