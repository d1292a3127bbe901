/*
 * Turns calls on one files table into SQL and hands the result rows to sinks. The texts are built
 * once per object, on first use, with the table name fixed in them and values bound as parameters.
 * List methods bind in the order of the placeholders and push each row into the caller's RowSink;
 * single-row, count and sum reads take the same path through small sinks that keep only the first
 * row. Two reads accept a condition fragment from the caller, which is checked before it joins the
 * text. The exception to the one-table rule is the md5 lookup, which joins three other tables
 * named after a version number.
 */
#include "ZELKDB/TaskDB/FileTables/FilesTable.h"

#include <sqlite3.h>

#include "ZELKDB/TaskDB/FileTables/FileColumns.h"
#include "ZELKDB/TaskDB/FileTables/NodeColumns.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/sqlite/DbConnection.h"
#include "ZELKDB/sqlite/ResultCodes.h"
#include "ZELKDB/sqlite/SqlCondition.h"
#include "ZELKDB/sqlite/SqlIdentifier.h"

namespace zelkdb {

namespace {

// The shared definitions end in a comma, so uploadSize can follow directly; the key clause has to
// stay last because SQLite takes table constraints only after the column definitions.
std::string filesColumns() {
  return std::string(kSharedFileColumnDefs) + "uploadSize varchar(512) not null," + kFileKeyClause;
}

// Every whole-row select names its columns in FilesTable::Column order rather
// than "*": a table of an older file whose missing columns were added at the
// end still reads by position.
std::string filesColumnNames() { return std::string(kSharedFileColumnNames) + ",uploadSize"; }

// Code of a chunk that the cloud already had; such a chunk counts as done.
constexpr int kChunkAlreadyInCloudCode = 20606;

}  // namespace

// The statement texts of one table, built once when first needed. Values are
// "?" parameters; only the table name and fixed constants are in the texts.
struct FilesTable::Sql {
  // Stops right after "where ", so whoever uses it must append a condition.
  std::string selectRowsWhere;
  std::string exists;
  std::string insert;
  std::string update;
  std::string setStatus;
  std::string setStatusAndCode;
  std::string byId;
  std::string listFrom;
  std::string listLast;
  std::string type0From;
  std::string type0OfParent;
  std::string byStatus;
  std::string filesByStatus;
  // Ends inside an open parenthesis that selectWithCondition closes. An "or" in the fragment can
  // therefore widen the status and id tests, but type=0 still holds for every row.
  std::string filesByStatusHead;  // followed by the caller's fragment
  std::string byStatusAndParent;
  std::string chunksOfParent;
  std::string byTypeStatusParent;
  std::string chunksNotDone;
  std::string chunksNotInStatus;
  std::string byCodeAndParent;
  std::string type3ByStatus;
  std::string finishedChunks;
  std::string succeededChunks;
  std::string byTNode;
  std::string count;
  std::string countByTypeHead;  // followed by the caller's fragment
  std::string sumByTypeHead;    // followed by the caller's fragment
  std::string sumSuccess;
  std::string sumSuccessInCloud;
  std::string sumRestoreSuccess;
  std::string countByStatus;
  std::string sumByStatus;
  std::string sumFiles;
  std::string setUploadSize;
  std::string setUploadSizeByTName;
  std::string idByTName;
  std::string uploadSizeByTName;
  std::string setTNode;
  std::string setSize;
};

// call_once lets threads that arrive together share one build, and the reference stays good as
// long as the object lives. The table name is read during that first call, so a name set later
// would not reach these texts.
const FilesTable::Sql& FilesTable::sql() const {
  std::call_once(sqlOnce_, [this] {
    auto s = std::make_unique<Sql>();
    const std::string t = sqlIdentifier(name());
    const std::string cols = filesColumnNames();
    const std::string sel = "select " + cols + " from " + t + " where ";
    // Goes after "id>=?", which makes startId and count the last two parameters of each paged
    // select. With ids 3, 7, 9, a startId of 4 and a count of 2 give 7 and 9; the next page starts
    // at 10. SQLite reads a negative limit as no limit.
    const std::string page = " ORDER BY id LIMIT ?";
    s->selectRowsWhere = sel;
    s->exists = "select id from " + t + " where id=? LIMIT 1";
    // The placeholders stand for the sixteen shared columns plus uploadSize, in the order of
    // filesColumnNames; a new column needs a change here, in the update, in addFile, in updateFile
    // and in readRow.
    s->insert = "insert into " + t + "(" + cols +
                ") values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    // Here id is the last parameter, not the first as in the insert.
    s->update = "update " + t +
                " set pid=?,type=?,code=?,sDid=?,tDid=?,status=?,time=?,size=?,sNode=?,"
                "tNode=?,sName=?,tName=?,md5=?,msg=?,bfid=?,uploadSize=? where id=?";
    s->setStatus = "update " + t + " set status=? where id=?";
    s->setStatusAndCode = "update " + t + " set status=?,code=? where id=?";
    s->byId = sel + "id=? ORDER BY id LIMIT 1";
    s->listFrom = sel + "id>=?" + page;
    // The inner select takes the highest ids and the outer one restores ascending order: with ids
    // 1, 2, 5, 9 and a limit of 2, the inner gives 9, 5 and the result is 5, 9.
    s->listLast = "select " + cols + " from (select " + cols + " from " + t +
                  " ORDER BY id DESC LIMIT ?) ORDER BY id";
    s->type0From = sel + "type=0 and id>=?" + page;
    s->type0OfParent = sel + "type=0 and pid=? and id>=?" + page;
    s->byStatus = sel + "status=? and id>=?" + page;
    s->filesByStatus = sel + "type=0 and status=? and id>=?" + page;
    s->filesByStatusHead = sel + "type=0 and (status=? and id>=? ";
    s->byStatusAndParent = sel + "status=? and pid=? and id>=?" + page;
    s->chunksOfParent = sel + "type=2 and pid=? and id>=?" + page;
    s->byTypeStatusParent = sel + "type=? and status=? and pid=? and id>=?" + page;
    // A row whose status is NULL matches neither this text nor the next, since a comparison with
    // NULL is not true in SQL.
    s->chunksNotDone = sel + "type=2 and status!=2 and status!=9 and pid=? and id>=?" + page;
    s->chunksNotInStatus = sel + "type=2 and status!=? and pid=? and id>=?" + page;
    s->byCodeAndParent = sel + "code=? and pid=? and id>=?" + page;
    s->type3ByStatus = sel + "status=? and type=3 and id>=?" + page;
    // The parentheses around the "or" terms are needed: "and" binds tighter, so without them rows
    // of other parents and types would match.
    s->finishedChunks = sel + "pid=? and (status=2 or status=4 or status=9) and type=2 ORDER BY id";
    s->succeededChunks = sel + "pid=? and (status=2 or code=" +
                         std::to_string(kChunkAlreadyInCloudCode) + ") and type=2 ORDER BY id";
    s->byTNode = sel + "tNode=? ORDER BY id";
    s->count = "select COUNT(*) from " + t;
    // Both heads leave a parenthesis open for selectNumber to close, and both pass over rows of
    // status 3 unless the fragment adds an "or".
    s->countByTypeHead = "select COUNT(*) from " + t + " where (type=? and status != 3 ";
    s->sumByTypeHead = "select sum(size) from " + t + " where (type=? and status != 3 ";
    // The tNode test drops rows with an empty tNode and also those where it is NULL.
    s->sumSuccess = "select sum(size) from " + t + " where type=0 and status=2 and tNode != ''";
    // 33554433 = 32 MiB + 1: items of up to 32 MiB are uploaded in one piece.
    s->sumSuccessInCloud =
        "select sum(size) from " + t + " where size < 33554433 and status=2 and tNode != ''";
    // Counts rows whether or not they have a tNode, unlike the two success sums above.
    s->sumRestoreSuccess = "select sum(size) from " + t + " where status=2 and type = 0";
    s->countByStatus = "select COUNT(*) from " + t + " where status=? and type = 0";
    s->sumByStatus = "select sum(size) from " + t + " where status=? and type=0";
    s->sumFiles = "select sum(size) from " + t + " where type=0";
    s->setUploadSize = "update " + t + " set uploadSize=? where id=?";
    s->setUploadSizeByTName = "update " + t + " set uploadSize=? where tName=?";
    // Several rows may share a tName; the lowest id answers here and in the next select, while the
    // update by tName changes all of them.
    s->idByTName = "select id from " + t + " where tName=? ORDER BY id LIMIT 1";
    s->uploadSizeByTName = "select uploadSize from " + t + " where tName=? ORDER BY id LIMIT 1";
    s->setTNode = "update " + t + " set tNode=? where id=?";
    s->setSize = "update " + t + " set size=? where id=?";
    // Stored only when complete: if building throws, sql_ stays unset and call_once lets the next
    // call try again.
    sql_ = std::move(s);
  });
  return *sql_;
}

// Constructor and destructor are defined here because Sql is a complete type only in this file,
// and an owning pointer such as unique_ptr needs that to destroy it.
FilesTable::FilesTable() = default;
FilesTable::~FilesTable() = default;

const std::string& FilesTable::selectRowsWhere() const { return sql().selectRowsWhere; }

// The rebuild runs after createWith, so that there is a table to look at, and its outcome does not
// change the returned value.
bool FilesTable::createTable() {
  const bool created = createWith(filesColumns(),
                                    {{"pid,sName,status", "pssIndex"},
                                     {"status", "statusIndex"},
                                     {"pid,type,status", "ptsIndex"},
                                     {"pid,code", "pidCodeIndex"},
                                     {"tNode", "tNodeIndex"}},
                                    filesColumnNames());
  // A table an older release made: its cloud-id columns declared text once.
  // A failed rebuild leaves the table usable as it was (and logged).
  (void)ensureTextNodeColumns(*this);
  return created;
}

// ---- building blocks ----------------------------------------------------------

bool FilesTable::bindValue(StatementView& stmt, int index, int value) {
  // Widened so that both integer overloads hand SqlValue the same 64-bit type.
  return stmt.bind(index, SqlValue(static_cast<std::int64_t>(value)));
}

bool FilesTable::bindValue(StatementView& stmt, int index, std::int64_t value) {
  return stmt.bind(index, SqlValue(value));
}

bool FilesTable::bindValue(StatementView& stmt, int index, std::string_view value) {
  return stmt.bind(index, SqlValue(value));
}

// Reads by Column position, so it fits only selects that name their columns in the order of
// filesColumnNames. The row is reset first, so nothing from an earlier use survives; a null row is
// ignored.
void FilesTable::readRow(const StatementView& stmt, _tag_ZELK_DB_FILE_INFO* row) {
  if (row == nullptr) return;
  *row = _tag_ZELK_DB_FILE_INFO{};
  row->id = stmt.int32(kId);
  row->pid = stmt.int32(kPid);
  row->type = stmt.int32(kType);
  row->code = stmt.int32(kCode);
  row->sDid = stmt.int32(kSDid);
  row->tDid = stmt.int32(kTDid);
  row->status = stmt.int32(kStatus);
  row->time = stmt.int64(kTime);
  row->size = stmt.int64(kSize);
  row->sNode.assign(stmt.text(kSNode));
  row->tNode.assign(stmt.text(kTNode));
  row->sName.assign(stmt.text(kSName));
  row->tName.assign(stmt.text(kTName));
  row->md5.assign(stmt.text(kMd5));
  row->msg.assign(stmt.text(kMsg));
  row->bfid = stmt.int32(kBfid);
  row->uploadSize.assign(stmt.text(kUploadSize));
}

void FilesTable::RowCollector::take(const StatementView& row) {
  // Without a target the rows are dropped silently. With one, they are appended after whatever it
  // already holds, so a caller that reuses a container gets old and new rows together.
  if (rows_ == nullptr) return;
  rows_->emplace_back();
  readRow(row, &rows_->back());
}

namespace {

// Sinks of the single-row and counting reads.
class FirstRow : public FilesTable::RowSink {
 public:
  explicit FirstRow(_tag_ZELK_DB_FILE_INFO* row) : row_(row) {}
  void take(const StatementView& row) override {
    // Later rows are ignored, so the query's ORDER BY decides which one counts. When no row
    // arrives, the target is never touched.
    if (found_) return;
    FilesTable::readRow(row, row_);
    found_ = true;
  }
  bool found() const { return found_; }

 private:
  _tag_ZELK_DB_FILE_INFO* row_;  // not owned
  bool found_ = false;
};

// The first column of the first row as an integer; NULL noted.
class FirstNumber : public FilesTable::RowSink {
 public:
  void take(const StatementView& row) override {
    if (seen_) return;
    seen_ = true;
    // NULL is noted apart from the value because sum() over no rows gives NULL, which some callers
    // must tell from a real 0.
    isNull_ = row.isNull(0);
    value_ = row.int64(0);
  }
  bool seen() const { return seen_; }
  bool isNull() const { return isNull_; }
  std::int64_t value() const { return value_; }

 private:
  bool seen_ = false;
  bool isNull_ = true;
  std::int64_t value_ = 0;
};

// The first column of the first row as text.
class FirstText : public FilesTable::RowSink {
 public:
  void take(const StatementView& row) override {
    if (seen_) return;
    seen_ = true;
    // Copied while the row is current, since text that SQLite hands out does not outlive the step.
    text_.assign(row.text(0));
  }
  bool seen() const { return seen_; }
  const std::string& text() const { return text_; }

 private:
  bool seen_ = false;
  std::string text_;
};

}  // namespace

// ---- rows ------------------------------------------------------------------------

bool FilesTable::fileExists(int id) {
  if (handle() == nullptr) return false;
  FirstNumber first;
  // A failed query and a missing row both come back as false, so false alone does not prove that
  // the id is free.
  return selectInto(sql().exists, first, id) && first.seen();
}

// Texts are bound exactly as they stand in the row. The lookups by tNode and tName compare with
// the encodeQuotes form, so a row must already carry that form to be found by them.
bool FilesTable::addFile(const _tag_ZELK_DB_FILE_INFO& row) {
  if (handle() == nullptr) return false;
  return runStatement(sql().insert, row.id, row.pid, row.type, row.code, row.sDid, row.tDid,
                      row.status, row.time, row.size, row.sNode, row.tNode, row.sName, row.tName,
                      row.md5, row.msg, row.bfid, row.uploadSize);
}

bool FilesTable::updateFile(const _tag_ZELK_DB_FILE_INFO& row) {
  if (handle() == nullptr) return false;
  // The id only selects the row and cannot be changed this way; it is bound last to match the
  // text.
  return runStatement(sql().update, row.pid, row.type, row.code, row.sDid, row.tDid, row.status,
                      row.time, row.size, row.sNode, row.tNode, row.sName, row.tName, row.md5,
                      row.msg, row.bfid, row.uploadSize, row.id);
}

bool FilesTable::setFileStatus(int id, int storedStatus, std::uint32_t code) {
  if (handle() == nullptr) return false;
  // All bits set means "leave the code column alone", so this value can never be stored as a code.
  // Its neighbour 0xFFFFFFFE is stored, as -2.
  if (code == 0xFFFFFFFFu) return runStatement(sql().setStatus, storedStatus, id);
  // The code column holds the 32-bit value as a signed number.
  return runStatement(sql().setStatusAndCode, storedStatus, static_cast<std::int32_t>(code), id);
}

bool FilesTable::getFileById(int id, _tag_ZELK_DB_FILE_INFO* row) {
  if (handle() == nullptr || row == nullptr) return false;
  FirstRow first(row);
  // selectInto also succeeds when nothing matches, so found() is what reports a hit; on a miss the
  // caller's row keeps its contents.
  return selectInto(sql().byId, first, id) && first.found();
}

bool FilesTable::listFiles(int count, int startId, RowSink& out) {
  if (handle() == nullptr) return false;
  // -1 asks for the newest rows. Ids are given by the caller and may have
  // gaps, so the last `count` rows are taken by id, not computed from the
  // row count.
  if (startId == -1) return selectInto(sql().listLast, out, count);
  // The bind order follows the text, startId before count, which is the reverse of this method's
  // parameters. Both are int, so a swap would compile and quietly return the wrong page.
  return selectInto(sql().listFrom, out, startId, count);
}

bool FilesTable::listFilesOfType0(int count, int startId, RowSink& out) {
  if (handle() == nullptr) return false;
  return selectInto(sql().type0From, out, startId, count);
}

bool FilesTable::listFilesOfParentType0(int pid, int count, int startId, RowSink& out) {
  if (handle() == nullptr) return false;
  return selectInto(sql().type0OfParent, out, pid, startId, count);
}

// Runs head + extra + closing text, passing rows to the sink. The fragment continues a condition,
// so it must bring its own "and" or "or": " and code=5" gives "(status=? and id>=? and code=5)
// ORDER BY id LIMIT ?". The caller must have checked handle(); `what` serves only the log lines.
bool FilesTable::selectWithCondition(const std::string& head, std::string_view extra,
                                     const char* what, RowSink& out, int storedStatus,
                                     int startId, int count) {
  // Tested before joining, because the fragment is the one part of the text that is neither fixed
  // nor bound as a parameter. The log gets its length, not its content.
  if (!isSafeSqlCondition(extra)) {
    ZELK_LOG_ERROR("[%s] failed! the extra condition (%zu bytes) is not a lone condition", what,
                   extra.size());
    return false;
  }
  std::string text = head;
  text.append(extra);
  text.append(") ORDER BY id LIMIT ?");
  CachedStatement stmt = handle()->prepare(text);
  // The 3 equals the number of placeholders in the finished text: status, id and limit.
  // selectNumber passes 1 for its single type parameter.
  if (!stmt.valid() || !compilesAsOneStatement(connection()->rawHandle(), text, 3)) {
    ZELK_LOG_ERROR("[%s] failed! the extra condition (%zu bytes) does not compile", what,
                   extra.size());
    return false;
  }
  if (!bindValues(stmt, storedStatus, startId, count)) return false;
  while (stmt.step()) out.take(stmt);
  // step() returns false at the end of the rows and on an error alike; succeeded() separates the
  // two. Rows delivered before an error stay in the sink even though the result is false.
  if (!stmt.succeeded()) {
    ZELK_LOG_ERROR("[%s] failed!", what);
    return false;
  }
  return true;
}

bool FilesTable::listByStatus(int storedStatus, int count, int startId, RowSink& out) {
  if (handle() == nullptr) return false;
  // Matches rows of whatever type, while listFilesByStatus below adds type=0.
  return selectInto(sql().byStatus, out, storedStatus, startId, count);
}

bool FilesTable::listFilesByStatus(int storedStatus, int count, int startId, RowSink& out) {
  if (handle() == nullptr) return false;
  return selectInto(sql().filesByStatus, out, storedStatus, startId, count);
}

bool FilesTable::getFilesByStatusWithCode(int storedStatus, int count, int startId,
                                          std::string_view extra, RowSink& out) {
  if (handle() == nullptr) return false;
  return selectWithCondition(sql().filesByStatusHead, extra, "getInfosByStatusWithCode", out,
                             storedStatus, startId, count);
}

bool FilesTable::listByStatusAndParent(int pid, int storedStatus, int count, int startId,
                                       RowSink& out) {
  if (handle() == nullptr) return false;
  // Status is bound before pid, as in the text, although pid comes first in the signature.
  return selectInto(sql().byStatusAndParent, out, storedStatus, pid, startId, count);
}

bool FilesTable::listChunksOfParent(int pid, int count, int startId, RowSink& out) {
  if (handle() == nullptr) return false;
  return selectInto(sql().chunksOfParent, out, pid, startId, count);
}

bool FilesTable::listByTypeStatusParent(int pid, int storedStatus, int type, int count,
                                        int startId, RowSink& out) {
  if (handle() == nullptr) return false;
  return selectInto(sql().byTypeStatusParent, out, type, storedStatus, pid, startId, count);
}

// Only status 2 gets the wider exclusion: asking for 2 leaves out chunks in 2 and 9, whereas
// asking for 9 leaves out 9 alone and still lists those in 2.
bool FilesTable::listChunksNotInStatus(int pid, int storedStatus, int count, int startId,
                                       RowSink& out) {
  if (handle() == nullptr) return false;
  // "Not done" for chunks: status 2 (done) goes together with 9 (finished).
  if (storedStatus == 2) return selectInto(sql().chunksNotDone, out, pid, startId, count);
  return selectInto(sql().chunksNotInStatus, out, storedStatus, pid, startId, count);
}

bool FilesTable::listByCodeAndParent(int pid, int code, int count, int startId, RowSink& out) {
  if (handle() == nullptr) return false;
  return selectInto(sql().byCodeAndParent, out, code, pid, startId, count);
}

bool FilesTable::listType3ByStatus(int storedStatus, int count, int startId, RowSink& out) {
  if (handle() == nullptr) return false;
  return selectInto(sql().type3ByStatus, out, storedStatus, startId, count);
}

// Has no paging, so the sink receives the whole set. It differs from listSucceededChunks: a chunk
// in status 4 is listed here whatever its code, but there only with the already-in-cloud code,
// which in turn is enough there in any status.
bool FilesTable::listFinishedChunks(int pid, RowSink& out) {
  if (handle() == nullptr) return false;
  return selectInto(sql().finishedChunks, out, pid);
}

bool FilesTable::listSucceededChunks(int pid, RowSink& out) {
  if (handle() == nullptr) return false;
  return selectInto(sql().succeededChunks, out, pid);
}

bool FilesTable::listByTNode(std::string_view tNode, RowSink& out) {
  if (handle() == nullptr) return false;
  // setTNode stores the encoded form, so the key must be encoded the same way to match.
  const std::string key = encodeQuotes(tNode);
  return selectInto(sql().byTNode, out, key);
}

// ---- counts and sums -------------------------------------------------------------

namespace {

// Writes a count read from its one result row.
bool storeCount(bool ran, const FirstNumber& first, int* count) {
  // On failure the caller's count keeps its old value.
  if (!ran || !first.seen()) return false;
  *count = static_cast<int>(first.value());
  return true;
}

// Writes a sum unless it was NULL (no rows), which leaves `size` untouched.
bool storeSum(bool ran, const FirstNumber& first, std::int64_t* size) {
  if (!ran || !first.seen()) return false;
  // An empty sum still returns true, so a caller of these sums has to set `size` beforehand to get
  // a defined number.
  if (!first.isNull()) *size = first.value();
  return true;
}

// Sums whose NULL and failure both give 0.
bool storeSumOrZero(bool ran, const FirstNumber& first, std::int64_t* size) {
  if (!ran || !first.seen()) {
    *size = 0;
    // The result still separates the cases that both leave 0: false for a failed read, true for an
    // empty sum.
    return false;
  }
  *size = first.isNull() ? 0 : first.value();
  return true;
}

}  // namespace

bool FilesTable::countFiles(int* count) {
  if (handle() == nullptr || count == nullptr) return false;
  FirstNumber first;
  // `first` goes in by reference, so storeCount sees it filled no matter in which order the
  // arguments are evaluated.
  return storeCount(selectInto(sql().count, first), first, count);
}

// Counterpart of selectWithCondition for one aggregate value. It uses handle(), value and isNull
// unchecked, so callers test them first.
bool FilesTable::selectNumber(const std::string& head, std::int64_t* value, bool* isNull,
                              std::string_view extra, int type) {
  const char* what = "FILES_HELPER";
  if (!isSafeSqlCondition(extra)) {
    ZELK_LOG_ERROR("[%s] the extra condition (%zu bytes) is not a lone condition", what,
                   extra.size());
    return false;
  }
  std::string text = head;
  text.append(extra);
  text.append(")");
  CachedStatement stmt = handle()->prepare(text);
  if (!stmt.valid() || !compilesAsOneStatement(connection()->rawHandle(), text, 1)) {
    ZELK_LOG_ERROR("[%s] the extra condition (%zu bytes) does not compile", what, extra.size());
    return false;
  }
  if (!bindValues(stmt, type)) return false;
  // An aggregate without grouping always yields one row, even over no matches, so the absence of a
  // row here means failure.
  if (!stmt.step()) return false;
  *isNull = stmt.isNull(0);
  *value = stmt.int64(0);
  return true;
}

bool FilesTable::countByType(int type, std::string_view extra, int* count) {
  if (handle() == nullptr || count == nullptr) return false;
  std::int64_t value = 0;
  bool isNull = true;
  // isNull needs no look afterwards, as COUNT gives 0 and not NULL when nothing matches.
  if (!selectNumber(sql().countByTypeHead, &value, &isNull, extra, type)) return false;
  *count = static_cast<int>(value);
  return true;
}

bool FilesTable::sumSizeByType(int type, std::string_view extra, std::int64_t* size) {
  if (handle() == nullptr || size == nullptr) return false;
  std::int64_t value = 0;
  bool isNull = true;
  if (!selectNumber(sql().sumByTypeHead, &value, &isNull, extra, type)) return false;
  // When no row matches, the call succeeds and `size` keeps what the caller put there.
  if (!isNull) *size = value;
  return true;
}

bool FilesTable::sumSuccessSize(std::int64_t* size) {
  if (size == nullptr) return false;
  FirstNumber first;
  // A missing handle is folded into `ran` instead of returning early, so `size` becomes 0 in that
  // case too. The && keeps selectInto from running without a handle.
  const bool ran = handle() != nullptr && selectInto(sql().sumSuccess, first);
  return storeSumOrZero(ran, first, size);
}

bool FilesTable::sumSuccessSizeInCloud(std::int64_t* size) {
  if (size == nullptr) return false;
  FirstNumber first;
  // The text has no type test, so rows of other types count as well, provided they are below the
  // size bound.
  const bool ran = handle() != nullptr && selectInto(sql().sumSuccessInCloud, first);
  return storeSumOrZero(ran, first, size);
}

bool FilesTable::sumRestoreSuccessSize(std::int64_t* size) {
  if (size == nullptr) return false;
  FirstNumber first;
  const bool ran = handle() != nullptr && selectInto(sql().sumRestoreSuccess, first);
  return storeSumOrZero(ran, first, size);
}

bool FilesTable::countFilesByStatus(int storedStatus, int* count) {
  if (handle() == nullptr || count == nullptr) return false;
  FirstNumber first;
  return storeCount(selectInto(sql().countByStatus, first, storedStatus), first, count);
}

bool FilesTable::sumSizeByStatus(int storedStatus, std::int64_t* size) {
  if (handle() == nullptr || size == nullptr) return false;
  FirstNumber first;
  // Unlike the success sums above, a status that no row has leaves `size` unchanged and returns
  // true.
  return storeSum(selectInto(sql().sumByStatus, first, storedStatus), first, size);
}

bool FilesTable::sumFileSize(std::int64_t* size) {
  if (handle() == nullptr || size == nullptr) return false;
  FirstNumber first;
  return storeSum(selectInto(sql().sumFiles, first), first, size);
}

// ---- single columns ----------------------------------------------------------------

bool FilesTable::setUploadSize(int id, std::string_view uploadSize) {
  if (handle() == nullptr) return false;
  return runStatement(sql().setUploadSize, uploadSize, id);
}

bool FilesTable::setUploadSizeByTName(std::string_view tName, std::string_view uploadSize) {
  if (handle() == nullptr) return false;
  const std::string key = encodeQuotes(tName);
  // The key is encoded but the new uploadSize is stored as given. Every row with this tName is
  // changed.
  return runStatement(sql().setUploadSizeByTName, uploadSize, key);
}

bool FilesTable::getIdByTName(std::string_view tName, std::int64_t* id) {
  if (handle() == nullptr || id == nullptr) return false;
  const std::string key = encodeQuotes(tName);
  FirstNumber first;
  // The second test catches a query that ran but matched nothing; `id` is then left alone.
  if (!selectInto(sql().idByTName, first, key) || !first.seen()) return false;
  *id = static_cast<std::int32_t>(first.value());
  return true;
}

bool FilesTable::getUploadSizeByTName(std::string_view tName, std::int64_t* uploadSize) {
  if (handle() == nullptr || uploadSize == nullptr) return false;
  const std::string key = encodeQuotes(tName);
  FirstText first;
  // Read as text because the column is declared varchar; the conversion to a number happens only
  // after a row was found.
  if (!selectInto(sql().uploadSizeByTName, first, key) || !first.seen()) return false;
  *uploadSize = lenientToInt64(first.text().c_str());
  return true;
}

bool FilesTable::setTNode(int id, std::string_view tNode) {
  if (handle() == nullptr) return false;
  // Encoded before storing, to agree with the key that listByTNode builds.
  const std::string stored = encodeQuotes(tNode);
  return runStatement(sql().setTNode, stored, id);
}

bool FilesTable::setSize(int id, std::int64_t size) {
  if (handle() == nullptr) return false;
  return runStatement(sql().setSize, size, id);
}

// Changes all rows in status 0 or 1 with one update, whatever their type or parent. Returns a
// result code instead of a bool, with its own value for a table that has no handle.
std::uint32_t FilesTable::setStatusOfUnstarted(int status) {
  if (handle() == nullptr) return kCodeTableExecUnbound;
  return handle()->updateWithCode("status=?", "status=0 or status=1",
                                  {sqlInt(static_cast<std::int64_t>(status))});
}

bool FilesTable::findByMd5(int version, std::string_view md5, int* id, std::string* name,
                           std::string* fullPath) {
  if (handle() == nullptr || id == nullptr || name == nullptr || fullPath == nullptr) return false;
  // The table names depend on the version, so this text is built on each call rather than kept in
  // Sql: version 3 reads filesV3, filesdetailV3 and foldersV3. These are inner joins, so a file
  // without a detail row or a parent folder row is not found.
  const std::string number = std::to_string(version);
  const std::string files = sqlIdentifier("filesV" + number);
  const std::string details = sqlIdentifier("filesdetailV" + number);
  const std::string folders = sqlIdentifier("foldersV" + number);
  // The first match in the order of the files' parents; id breaks ties so the
  // answer does not depend on the plan SQLite picks.
  const std::string text = "select a.id, a.name, b.md5, k.fullpath from " + files + " a join " +
                           details + " b on a.id = b.id join " + folders +
                           " k on a.parentid = k.id where b.md5 = ? "
                           "ORDER BY a.parentfile, a.id LIMIT 1";
  CachedStatement stmt = handle()->prepare(text);
  // A version whose tables do not exist fails to prepare and ends here as false, with the three
  // outputs untouched.
  if (!stmt.valid() || !bindValues(stmt, md5)) return false;
  if (!stmt.step()) return false;
  *id = stmt.int32(0);
  name->assign(stmt.text(1));
  // Index 3, because the select also returns the md5 at index 2, which is not read.
  fullPath->assign(stmt.text(3));
  return true;
}

}  // namespace zelkdb
