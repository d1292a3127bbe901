// The files table file_N of a sync task database: the backup files table
// without the uploadSize column; msg keeps a message per item.
//
// Every per-item statement is a cached prepared statement whose values are
// all bound; the statement texts are built once, when the table is attached.
// Rows come back in ascending id. Status arguments are stored status numbers
// (the caller translates states). List operations deliver each row to a
// sink as it is stepped and follow the paging convention: rows with id >= start id, at most
// `count` rows, a negative count meaning no limit. Every operation returns
// false when its statement fails (or the table is not attached) and for a
// null output pointer.
#ifndef ZELKDB_TASKDB_FILETABLES_FILESTABLE_SYNC_H_
#define ZELKDB_TASKDB_FILETABLES_FILESTABLE_SYNC_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZELKDB/ZELKDBRecords.h"
#include "ZELKDB/TaskDB/FileTables/StoredNames.h"
#include "ZELKDB/TaskDB/FileTables/SyncRowQueries.h"
#include "ZELKDB/sqlite/SqlValue.h"
#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class StatementView;

// The in-memory row of a sync files table: the row record of the backup
// files table, whose uploadSize the sync table has no column for (it stays
// empty). extraValue32, extraValue64 and the three extra texts are carried
// but not stored.
using SyncFileRow = _tag_ZELK_DB_FILE_INFO;
using SyncFileRows = std::vector<SyncFileRow>;

// Where a list operation delivers its rows; see SyncRowSink.
using SyncFileSink = SyncRowSink<SyncFileRow>;

// The caller's extra condition must stay one condition of the one statement
// it is spliced into: isSafeSqlCondition, and no compound-select keyword
// outside a quoted literal. Logs one error line and answers false otherwise.
bool isSafeSyncCondition(std::string_view condition);

class FilesTable_Sync : public TableBase {
 public:
  // Creates the table with its five indexes (index failures are ignored),
  // adds columns that older files lack and builds the statement texts.
  bool createTable() override;

  // ---- single rows ---------------------------------------------------------
  // True when a row with that id exists (false also when the query fails).
  bool fileExists(int id);
  // False on a duplicate id.
  bool addFile(const SyncFileRow& row);
  // Rewrites every column of the row with row.id (msg from the row).
  bool updateFile(const SyncFileRow& row);
  // Sets the status, and the code unless `code` is -1.
  bool setFileStatus(int id, int stored, int code);
  bool setTNode(int id, const std::string& tNode);
  bool setMsg(int id, const std::string& msg);
  // True also when no row matched.
  bool deleteFile(int id);
  // True only when the row exists; `row` is filled then.
  bool getFileById(int id, SyncFileRow* row);
  // `tNode` is the plain identifier; it is encoded like the stored one.
  bool getFileByTNode(const std::string& tNode, SyncFileRow* row);
  // True whenever the query ran; `msg` is set only when the row exists.
  bool getMsgById(int id, std::string* msg);

  // ---- lists ---------------------------------------------------------------
  // A start id of -1 reads the last `count` rows by id (the newest ids, in
  // id order), whatever gaps the ids have.
  bool listFiles(int count, int startId, const SyncFileSink& out);
  bool listByParent(int pid, int startId, int count, const SyncFileSink& out);
  bool listFilesOfType0(int count, int startId, const SyncFileSink& out);
  bool listFilesOfParentType0(int pid, int count, int startId, const SyncFileSink& out);
  bool listByStatus(int stored, int count, int startId, const SyncFileSink& out);
  // The transfer batch's lists: as listByStatus, but only whole files (type
  // 0) are read, so that chunk rows never take up the count. The second is
  // narrowed by the caller's extra condition (see isSafeSyncCondition), which
  // stays inside parentheses with the status condition and cannot bring
  // other types in; false when the condition is refused or does not compile.
  bool listFilesByStatus(int stored, int count, int startId, const SyncFileSink& out);
  bool getFilesByStatusWithCode(int stored, int count, int startId, const std::string& extra,
                                const SyncFileSink& out);
  bool listByStatusAndParent(int pid, int stored, int count, int startId, const SyncFileSink& out);
  bool listChunksOfParent(int pid, int count, int startId, const SyncFileSink& out);
  // Chunks (type 2) of a parent in one stored status.
  bool listByTypeStatusParent(int pid, int stored, int count, int startId, const SyncFileSink& out);
  bool listByCodeAndParent(int pid, int code, int count, int startId, const SyncFileSink& out);
  bool listType3ByStatus(int stored, int count, int startId, const SyncFileSink& out);
  // Names and nodes are the plain texts; they are encoded for the look-up.
  bool listByName(const std::string& name, const SyncFileSink& out);
  bool listByTNode(const std::string& tNode, const SyncFileSink& out);
  // Files of `pid` named `name`: those in stored status 3, then those in 2.
  bool listByNameAndParentDone(int pid, const std::string& name, const SyncFileSink& out);

  // ---- counts and sums -----------------------------------------------------
  bool countFiles(int* count);
  // Rows of the type whose status is not 3, narrowed by the extra condition.
  bool countByType(int type, const std::string& extra, int* count);
  // Sums whose notes say "untouched" leave the output as it was for a NULL
  // sum (no matching row); the others set 0 then, and 0 on failure.
  bool sumSizeByType(int type, const std::string& extra, std::int64_t* size);  // untouched
  bool sumSizeByTypeAny(int type, const std::string& extra, std::int64_t* size);  // untouched
  bool sumSuccessSize(std::int64_t* size);         // type 0, status 2, tNode set
  bool sumSuccessSizeSync(std::int64_t* size);     // status 2, tNode set
  bool sumRestoreSuccessSize(std::int64_t* size);  // type 0, status 2
  bool countFilesByStatus(int stored, int* count);
  bool sumSizeByStatus(int stored, std::int64_t* size);  // untouched
  bool sumFileSize(std::int64_t* size);                  // untouched

 private:
  enum Sql : std::size_t {
    kExists, kInsert, kUpdate, kSetStatus, kSetStatusCode, kSetTNode, kSetMsg, kDelete,
    kById, kFirstByTNode, kAllByTNode, kMsgById, kListFrom, kListLast, kByParent, kType0,
    kParentType0, kByStatus, kFilesByStatus,
    kByStatusParent, kChunksOfParent, kTypeStatusParent, kCodeParent, kType3Status, kByName,
    kByNameParentDone, kCount, kSumSuccess, kSumSuccessSync, kSumRestoreSuccess,
    kCountByStatus, kSumByStatus, kSumFiles, kSqlCount
  };
  void buildSql();
  // Steps `sql` with `binds`, appending at most `limit` rows (negative: all).
  bool selectRows(const std::string& sql, const SqlValues& binds, int limit, const SyncFileSink& out);
  bool selectFirst(const std::string& sql, const SqlValues& binds, SyncFileRow* row);
  // One aggregate cell; `isNull` tells a NULL result.
  bool selectScalar(const std::string& sql, const SqlValues& binds, std::int64_t* value,
                    bool* isNull);
  bool runWrite(const std::string& sql, const SqlValues& binds);
  // The text of a statement that splices the caller's condition; empty (and
  // one error line) when the condition is refused or the statement does not
  // compile as one statement with exactly `parameters` parameters.
  std::string withExtra(const char* head, const std::string& extra, const char* tail,
                        int parameters) const;

  std::array<std::string, kSqlCount> sql_;
  std::string tableSql_;    // the table name as written into statements
  std::string selectHead_;  // "select COLUMNS from NAME where "

 public:
  // ---- reports and state corrections (FilesTable_Sync_Reports.cpp) --------
  // Stored status numbers are used as they stand (no state translation).

  // One row of the error list: tNode and sName quote-decoded.
  struct UnfinishedRow {
    std::string tNode;
    std::int32_t id = 0;
    std::uint32_t code = 0;
    std::int32_t status = 0;
    std::string msg;
    std::string sName;
  };
  // Whole files whose stored status is neither 2 nor 3, at most 2000, in id
  // order, appended.
  bool listUnfinishedFiles(std::vector<UnfinishedRow>* out);
  // Whether any row (any type) has a stored status other than 2 and 3: 0
  // with `has` set; the statement's code when it fails; 52580434 when no
  // statement could be had.
  std::uint32_t hasUnfinishedFile(bool* has);
  // Every row in stored status 1 (in flight) goes back to 0 (waiting); every
  // other row keeps its status, done and final rows included.
  bool moveInFlightToWaiting();
  // Every row in stored status 0 or 1 takes `stored` and `code`.
  bool markUnstarted(int stored, std::uint32_t code);
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_FILESTABLE_SYNC_H_
