// Reads of the files table that the full-path walks, the look-ups by path and
// the source tree use.
#include "ZELKDB/TaskDB/FileTables/FilesTable.h"

namespace zelkdb {

// Supplies the statement texts behind the parent, name and node reads, built once per table object
// and shared by them. A read quote-encodes a plain name or node, binds it in placeholder order,
// then either streams whole rows into a sink or steps a two-column select into pid and name.
struct FilesTable::PathSql {
  std::string byParent;
  std::string byName;
  std::string byNameParentStatus;
  std::string byTNode;
  std::string parentNameByTNode;
  std::string parentNameById;
};

// Concurrent first callers wait in call_once until the texts are ready. The table name is fixed by
// that first call, and the texts never change afterwards.
const FilesTable::PathSql& FilesTable::pathSql() const {
  std::call_once(pathSqlOnce_, [this] {
    auto sql = std::make_shared<PathSql>();
    const std::string table = handle() != nullptr ? handle()->sqlName() : std::string();
    const std::string& rows = selectRowsWhere();
    // The id bound is inclusive, so a caller paging through a parent passes the last id plus one:
    // after a page ending at id 40, startId is 41.
    sql->byParent = rows + "pid=? and id>=? ORDER BY id LIMIT ?";
    sql->byName = rows + "sName=? ORDER BY id";
    sql->byNameParentStatus = rows + "sName=? and pid=? and status=? ORDER BY id";
    sql->byTNode = rows + "tNode=? ORDER BY id LIMIT 1";
    // Without a LIMIT, the ascending order leaves the highest id as the last row read. With
    // matches at ids 4 and 9, this gives the pid and sName of 9, while byTNode gives row 4.
    sql->parentNameByTNode = "select pid, sName from " + table + " where tNode=? ORDER BY id";
    sql->parentNameById = "select pid, sName from " + table + " where id=?";
    pathSql_ = std::move(sql);
  });
  return *pathSql_;
}

bool FilesTable::listByParent(int pid, int startId, int count, RowSink& out) {
  return selectInto(pathSql().byParent, out, pid, startId, count);
}

bool FilesTable::listByName(std::string_view name, RowSink& out) {
  const std::string key = encodeQuotes(name);
  return selectInto(pathSql().byName, out, key);
}

// Id order holds within each status only: id 8 in status 3 arrives before id 5 in status 2. If the
// second select fails, the sink already holds rows from the first.
bool FilesTable::listByNameAndParentDone(int pid, std::string_view name, RowSink& out) {
  const std::string key = encodeQuotes(name);
  // Finished without error (3) first, then done successfully (2): two
  // statements in that order give the rows of "part 3 union all part 2".
  return selectInto(pathSql().byNameParentStatus, out, key, pid, 3) &&
         selectInto(pathSql().byNameParentStatus, out, key, pid, 2);
}

namespace {

// Keeps the first row it is given.
class FirstRow : public FilesTable::RowSink {
 public:
  explicit FirstRow(_tag_ZELK_DB_FILE_INFO* row) : row_(row) {}
  void take(const StatementView& stmt) override {
    if (found_) return;
    FilesTable::readRow(stmt, row_);
    found_ = true;
  }
  bool found() const { return found_; }

 private:
  _tag_ZELK_DB_FILE_INFO* row_;  // not owned
  bool found_ = false;
};

}  // namespace

// No match still returns true, so callers must check `found` before using `row`.
bool FilesTable::getFileByTNode(std::string_view tNode, _tag_ZELK_DB_FILE_INFO* row,
                                bool* found) {
  if (found != nullptr) *found = false;
  if (row == nullptr) return false;
  const std::string key = encodeQuotes(tNode);
  FirstRow first(row);
  if (!selectInto(pathSql().byTNode, first, key)) return false;
  if (found != nullptr) *found = first.found();
  return true;
}

namespace {

// Steps a "select pid, sName" statement; the last row wins.
bool readParentAndName(StatementView& stmt, int* pid, std::string* name, bool* found) {
  // Each row overwrites the outputs, so they may already be changed when a later step fails and
  // the result is false.
  while (stmt.step()) {
    *pid = stmt.int32(0);
    *name = stmt.string(1);
    if (found != nullptr) *found = true;
  }
  return stmt.succeeded();
}

}  // namespace

bool FilesTable::getParentAndNameByTNode(std::string_view tNode, int* pid, std::string* name,
                                         bool* found) {
  if (found != nullptr) *found = false;
  if (handle() == nullptr || pid == nullptr || name == nullptr) return false;
  const std::string key = encodeQuotes(tNode);
  CachedStatement stmt = handle()->prepare(pathSql().parentNameByTNode);
  if (!bindValues(stmt, key)) return false;
  return readParentAndName(stmt, pid, name, found);
}

bool FilesTable::getParentAndNameById(int id, int* pid, std::string* name, bool* found) {
  if (found != nullptr) *found = false;
  if (handle() == nullptr || pid == nullptr || name == nullptr) return false;
  CachedStatement stmt = handle()->prepare(pathSql().parentNameById);
  if (!bindValues(stmt, id)) return false;
  return readParentAndName(stmt, pid, name, found);
}

}  // namespace zelkdb
