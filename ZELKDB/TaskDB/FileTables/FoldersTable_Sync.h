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
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <string>
#include <vector>

#include "ZELKDB/sqlite/SqlValue.h"
#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

// Longest text of a folder row, in bytes; longer texts are cut at a
// character boundary.
inline constexpr std::size_t kSyncFolderTextBytes = 1023;

// The in-memory row of a sync folders table. A row that a reader fills
// starts as id -1, pid -1, status -1, other numbers 0 and texts empty.
// fullPath, extraValue64, extraData and extraValue32 are not stored.
struct SyncFolderRow {
  std::int32_t id = -1;
  std::int32_t pid = -1;
  std::int32_t guid = 0;
  std::int32_t sDid = 0;
  std::int32_t tDid = 0;
  std::int32_t status = -1;
  std::int32_t flag = 0;
  std::int32_t code = 0;
  std::int32_t fileid = 0;
  std::int64_t extraValue64 = 0;
  std::string fullPath;
  std::string sNode;
  std::string tNode;
  std::string sName;
  std::string tName;
  std::uint8_t extraData[48] = {};
  std::int32_t extraValue32 = 0;
  std::string msg;
};
using SyncFolderRows = std::vector<SyncFolderRow>;

// Where a folder list delivers its rows; see SyncFileSink.
class SyncFolderSink {
 public:
  SyncFolderSink(SyncFolderRows* rows)  // NOLINT: implicit by design
      : fn_(rows == nullptr
                ? Fn()
                : Fn([rows](SyncFolderRow& row) { rows->push_back(std::move(row)); })) {}
  template <class F, class = std::enable_if_t<std::is_invocable_v<F&, SyncFolderRow&>>>
  SyncFolderSink(F fn) : fn_(std::move(fn)) {}  // NOLINT: implicit by design
  explicit operator bool() const { return static_cast<bool>(fn_); }
  void operator()(SyncFolderRow& row) const { fn_(row); }

 private:
  using Fn = std::function<void(SyncFolderRow&)>;
  Fn fn_;
};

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
