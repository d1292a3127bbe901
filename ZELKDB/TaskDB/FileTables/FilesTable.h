// The files table file_N of a backup task database: the files, chunks and
// other items that version N transfers, with their state, sizes, names and
// node identifiers on both sides.
#ifndef ZELKDB_TASKDB_FILETABLES_FILESTABLE_H_
#define ZELKDB_TASKDB_FILETABLES_FILESTABLE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ZELKDB/TaskDB/FileTables/StoredNames.h"
#include "ZELKDB/ZELKDBRecords.h"
#include "ZELKDB/sqlite/Statement.h"
#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class FilesTable : public TableBase {
 public:
  FilesTable();
  ~FilesTable() override;

  // Creates the table with its five indexes (index failures are ignored) and
  // adds columns that older files lack.
  bool createTable() override;

  // Positions of the columns in every whole-row select of this class (the
  // column list is spelled out, so the order holds also for tables whose
  // missing columns were added at the end).
  enum Column : int {
    kId = 0, kPid, kType, kCode, kSDid, kTDid, kStatus, kTime, kSize, kSNode, kTNode,
    kSName, kTName, kMd5, kMsg, kBfid, kUploadSize,
  };

  // Receives the rows of a whole-row select one stepped statement at a time,
  // so that hot readers fill their records without an intermediate copy.
  class RowSink {
   public:
    virtual ~RowSink() = default;
    // `row` is positioned on a row; its texts are valid during the call only.
    virtual void take(const StatementView& row) = 0;
  };

  // A sink that appends each row as a _tag_ZELK_DB_FILE_INFO to `rows`
  // (not owned); the vector is never cleared.
  class RowCollector : public RowSink {
   public:
    explicit RowCollector(std::vector<_tag_ZELK_DB_FILE_INFO>* rows) : rows_(rows) {}
    void take(const StatementView& row) override;

   private:
    std::vector<_tag_ZELK_DB_FILE_INFO>* rows_;  // not owned
  };

  // Fills `row` from a whole-row select positioned on a row: numbers as
  // integers (NULL 0), texts as text (NULL empty), members not stored empty.
  static void readRow(const StatementView& stmt, _tag_ZELK_DB_FILE_INFO* row);

  // Row operations. Statuses are stored numbers; lists take a count (-1: no
  // limit) and a start id (rows with id >= start id), return rows in id order
  // and hand them to the sink; true when the statement ran, also for no rows.

  bool fileExists(int id);
  // False on a duplicate id.
  bool addFile(const _tag_ZELK_DB_FILE_INFO& row);
  // Rewrites every column but id of the row with that id.
  bool updateFile(const _tag_ZELK_DB_FILE_INFO& row);
  // Sets the status, and the code unless it is 0xFFFFFFFF.
  bool setFileStatus(int id, int storedStatus, std::uint32_t code);
  // True when the row exists; `row` filled then.
  bool getFileById(int id, _tag_ZELK_DB_FILE_INFO* row);
  // Every type. A start id of -1 gives the last `count` rows by id.
  bool listFiles(int count, int startId, RowSink& out);
  bool listFilesOfType0(int count, int startId, RowSink& out);
  bool listFilesOfParentType0(int pid, int count, int startId, RowSink& out);
  bool listByStatus(int storedStatus, int count, int startId, RowSink& out);
  // The transfer batch's lists: as listByStatus, but only whole files (type
  // 0) are read, so that chunk rows never take up the count. With `extra`
  // (an SQL condition fragment that continues "status=? and id>=?", such as
  // "and code != 5") narrowing the rows; the fragment stays inside the
  // parentheses of the status condition and cannot bring other types in. A
  // fragment that is not a lone condition (see SqlCondition.h) or does not
  // compile into the statement fails the call and logs one error line.
  bool listFilesByStatus(int storedStatus, int count, int startId, RowSink& out);
  bool getFilesByStatusWithCode(int storedStatus, int count, int startId, std::string_view extra,
                                RowSink& out);
  bool listByStatusAndParent(int pid, int storedStatus, int count, int startId, RowSink& out);
  bool listChunksOfParent(int pid, int count, int startId, RowSink& out);
  bool listByTypeStatusParent(int pid, int storedStatus, int type, int count, int startId,
                              RowSink& out);
  // Chunks of the parent not in the status; status 2 also excludes 9.
  bool listChunksNotInStatus(int pid, int storedStatus, int count, int startId, RowSink& out);
  bool listByCodeAndParent(int pid, int code, int count, int startId, RowSink& out);
  bool listType3ByStatus(int storedStatus, int count, int startId, RowSink& out);
  // Chunks of the parent in status 2, 4 or 9.
  bool listFinishedChunks(int pid, RowSink& out);
  // Chunks of the parent in status 2 or with code 20606.
  bool listSucceededChunks(int pid, RowSink& out);
  // Rows of every type whose tNode is `tNode` (encoded as stored).
  bool listByTNode(std::string_view tNode, RowSink& out);

  // Counts and sums. A sum over no rows leaves `size` untouched unless said.
  bool countFiles(int* count);
  // Items of the type not in status 3, narrowed by `extra` as above.
  bool countByType(int type, std::string_view extra, int* count);
  bool sumSizeByType(int type, std::string_view extra, std::int64_t* size);
  // Whole files in status 2 with a cloud identifier; 0 for none or failure.
  bool sumSuccessSize(std::int64_t* size);
  // Items in status 2 of at most 32 MiB (33554432 bytes) with a cloud
  // identifier; 0 for none or failure.
  bool sumSuccessSizeInCloud(std::int64_t* size);
  // Whole files in status 2; 0 for none or failure.
  bool sumRestoreSuccessSize(std::int64_t* size);
  bool countFilesByStatus(int storedStatus, int* count);
  bool sumSizeByStatus(int storedStatus, std::int64_t* size);
  bool sumFileSize(std::int64_t* size);

  // Single-column writes and reads. Names and tNode are stored encoded.
  bool setUploadSize(int id, std::string_view uploadSize);
  bool setUploadSizeByTName(std::string_view tName, std::string_view uploadSize);
  // First row by id with that tName; false when none.
  bool getIdByTName(std::string_view tName, std::int64_t* id);
  bool getUploadSizeByTName(std::string_view tName, std::int64_t* uploadSize);
  bool setTNode(int id, std::string_view tNode);
  bool setSize(int id, std::int64_t size);
  // Every row in stored status 0 or 1 gets `status` as given. 0 on success,
  // else the statement's code.
  std::uint32_t setStatusOfUnstarted(int status);
  // The checksum look-up over the tables filesV<N>, filesdetailV<N> and
  // foldersV<N> of `version`, which other components create: the first
  // matching file by its folder's order. False when none matches or the
  // tables do not exist. Texts are UTF-8 as stored.
  bool findByMd5(int version, std::string_view md5, int* id, std::string* name,
                 std::string* fullPath);

  // ---- reads used by the path walks and look-ups by path (FilesTable_Paths.cpp)
  // Names and nodes given here are plain text; they are quote-encoded before
  // they are compared with the stored texts. Rows come in id order.

  // Items of the parent, every type (id >= startId, at most count).
  bool listByParent(int pid, int startId, int count, RowSink& out);
  // Rows whose sName is `name`.
  bool listByName(std::string_view name, RowSink& out);
  // Rows of the parent named `name` in stored status 3, then those in 2.
  bool listByNameAndParentDone(int pid, std::string_view name, RowSink& out);
  // First row whose tNode is `tNode`; `found` tells whether one matched (the
  // row is untouched when none did). False when the query fails.
  bool getFileByTNode(std::string_view tNode, _tag_ZELK_DB_FILE_INFO* row, bool* found);
  // pid and sName (as stored, encoded) of the last row whose tNode is
  // `tNode`, or of the row `id`; outputs untouched when none matches.
  bool getParentAndNameByTNode(std::string_view tNode, int* pid, std::string* name, bool* found);
  bool getParentAndNameById(int id, int* pid, std::string* name, bool* found);

 private:
  struct PathSql;
  const PathSql& pathSql() const;
  mutable std::once_flag pathSqlOnce_;
  // shared_ptr: its deleter does not need PathSql complete where the
  // destructor of this class is emitted.
  mutable std::shared_ptr<const PathSql> pathSql_;

 public:

  // ---- reports and state corrections (FilesTable_Reports.cpp) --------------
  // Stored status numbers are used as they stand (no state translation).

  // The error-list reader: one record per whole file whose stored status is
  // neither 2 (done) nor 3 (final), at most 2000, in id order, appended.
  // tNode and itemfullpath (the item's name) are quote-decoded; topName stays
  // empty. False when the query fails (records appended before stay).
  [[nodiscard]] bool listUnfinishedFiles(std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>* out);
  // Whether any row (any type) has a stored status other than 2 and 3: 0
  // with `has` set; the statement's code when it fails; kCodeNoUnfinishedResult
  // when no statement could be had.
  static constexpr std::uint32_t kCodeNoUnfinishedResult = 52580434;  // 0x03225052
  [[nodiscard]] std::uint32_t hasUnfinishedFile(bool* has);
  // msg of the last row (by id) whose code is `code`; untouched when none.
  [[nodiscard]] bool getMsgByCode(int code, std::string* msg);
  // After a crash: every row but a chunk not in stored status 2, 3 or 4 goes
  // to 4 (retry); a chunk in 1 (in flight) or 4 (failed, which the finished
  // chunks query counts as finished) goes to 0 (waiting), so that only sent
  // chunks count as finished; every other chunk keeps its status.
  [[nodiscard]] bool correctAfterCrash();
  // Every row in stored status 1 (in flight) goes back to 0 (waiting); every
  // other row keeps its status, done and final rows included.
  [[nodiscard]] bool moveInFlightToWaiting();
  // Every row in stored status 0 or 1 takes `storedStatus` and `code`.
  [[nodiscard]] bool markUnstarted(int storedStatus, std::uint32_t code);

 private:
  const std::string& reportSql(std::size_t which) const;
  mutable std::once_flag reportSqlOnce_;
  mutable std::vector<std::string> reportSql_;

 public:

 protected:
  // Building blocks for the operations of every section and of derived
  // tables. Statement texts come from sql(), built once per table object.

  // "select <every column in Column order> from <table> where ".
  const std::string& selectRowsWhere() const;

  // Leases the cached statement for `text`, binds `values` in order (ints,
  // int64s and texts), steps every row into `out`; true when it ran.
  template <class... Values>
  bool selectInto(const std::string& text, RowSink& out, const Values&... values);
  // Runs a statement without rows.
  template <class... Values>
  bool runStatement(const std::string& text, const Values&... values);

  // Binds one value; the overloads keep every number an integer parameter.
  static bool bindValue(StatementView& stmt, int index, int value);
  static bool bindValue(StatementView& stmt, int index, std::int64_t value);
  static bool bindValue(StatementView& stmt, int index, std::string_view value);
  static bool bindValue(StatementView& stmt, int index, const std::string& value) {
    return bindValue(stmt, index, std::string_view(value));
  }
  template <class... Values>
  static bool bindValues(StatementView& stmt, const Values&... values) {
    int index = 0;
    return (bindValue(stmt, ++index, values) && ...);
  }

 private:
  struct Sql;
  const Sql& sql() const;
  // Runs a one-number select (a count or a sum) whose condition, opened in
  // `head`, ends with a caller's fragment; `type` is its only parameter.
  bool selectNumber(const std::string& text, std::int64_t* value, bool* isNull,
                    std::string_view extra, int type);
  // Runs a whole-row select whose condition, opened in `head`, ends with a
  // caller's fragment, then " ORDER BY id LIMIT ?". Checks the fragment first
  // and logs one error line (tagged `what`) when it is refused or fails.
  bool selectWithCondition(const std::string& head, std::string_view extra, const char* what,
                           RowSink& out, int storedStatus, int startId, int count);

  mutable std::once_flag sqlOnce_;
  mutable std::unique_ptr<Sql> sql_;
};

template <class... Values>
bool FilesTable::selectInto(const std::string& text, RowSink& out, const Values&... values) {
  if (handle() == nullptr) return false;
  CachedStatement stmt = handle()->prepare(text);
  if (!stmt.valid()) return false;
  if constexpr (sizeof...(Values) > 0) {
    if (!bindValues(stmt, values...)) return false;
  }
  while (stmt.step()) out.take(stmt);
  return stmt.succeeded();
}

template <class... Values>
bool FilesTable::runStatement(const std::string& text, const Values&... values) {
  if (handle() == nullptr) return false;
  CachedStatement stmt = handle()->prepare(text);
  if (!stmt.valid()) return false;
  if constexpr (sizeof...(Values) > 0) {
    if (!bindValues(stmt, values...)) return false;
  }
  return stmt.run();
}

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_FILESTABLE_H_
