#include "ZELKDB/TaskDB/FileTables/FilesTable_Sync.h"

#include <cctype>
#include <utility>

#include "ZELKDB/TaskDB/FileTables/FileColumns.h"
#include "ZELKDB/TaskDB/FileTables/NodeColumns.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/sqlite/DbConnection.h"
#include "ZELKDB/sqlite/SqlCondition.h"
#include "ZELKDB/sqlite/Statement.h"
#include "ZELKDB/sqlite/TableHandle.h"

namespace zelkdb {

namespace {

// Whole-row selects name their columns, so that the positions below hold
// also in files whose columns were added in another order by older versions.
constexpr const char* kRowColumns = kSharedFileColumnNames;

// The positions follow kRowColumns, so a column added to or moved in that list has to be changed
// here, in the insert text and in addFile together. Texts are handed over as stored, without
// decodeQuotes, and fields with no column here are not touched.
void readRow(const StatementView& st, SyncFileRow* row) {
  row->id = st.int32(0);
  row->pid = st.int32(1);
  row->type = st.int32(2);
  row->code = st.int32(3);
  row->sDid = st.int32(4);
  row->tDid = st.int32(5);
  row->status = st.int32(6);
  row->time = st.int64(7);
  row->size = st.int64(8);
  row->sNode = st.string(9);
  row->tNode = st.string(10);
  row->sName = st.string(11);
  row->tName = st.string(12);
  row->md5 = st.string(13);
  row->msg = st.string(14);
  row->bfid = st.int32(15);
}

// Whole words of `text` outside quoted literals, lower-cased.
bool hasCompoundKeyword(std::string_view text) {
  // Letters, digits and underscores build up one word, so "reunion" or "union_id" is compared as a
  // whole and does not match, while "UNION" does after lower-casing. The cast to unsigned char is
  // needed because the cctype functions are undefined for negative char values.
  std::string word;
  auto isCompound = [&word] {
    return word == "union" || word == "intersect" || word == "except";
  };
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      continue;
    }
    // A word is judged when the character after it is reached. The last word has no such
    // character, which is why the same test is repeated after the loop.
    if (isCompound()) return true;
    word.clear();
  }
  return isCompound();
}

}  // namespace

// Two tests in a row: the general one, then the search for compound keywords. The second is needed
// because a text with "union select" in it can still compile as one statement, so the compile
// check in withExtra would not stop it. Failing either test ends at the same log line.
bool isSafeSyncCondition(std::string_view condition) {
  if (isSafeSqlCondition(condition)) {
    // Compound-select keywords are looked for outside literals only: a name
    // may well hold "union".
    std::string outside;
    // Holds the character that will close the current literal, or 0 outside one. A doubled quote,
    // as in 'it''s', closes the literal and opens it again at once, so the scan stays in step.
    char quote = 0;
    for (const char c : condition) {
      if (quote != 0) {
        if (c == quote) quote = 0;
        continue;
      }
      // An opening quote leaves one blank and the rest of the literal leaves nothing, so the words
      // on both sides stay apart. For sName='a union b' and pid=3 the text searched is "sName=",
      // two blanks and "and pid=3", which holds no keyword. A bracket is the one opener whose
      // closing character differs.
      if (c == '\'' || c == '"' || c == '`' || c == '[') quote = c == '[' ? ']' : c;
      outside.push_back(quote != 0 ? ' ' : c);
    }
    if (!hasCompoundKeyword(outside)) return true;
  }
  ZELK_LOG_ERROR("[FILES_HELPER] extra condition refused: it must be a single condition");
  return false;
}

bool FilesTable_Sync::createTable() {
  buildSql();
  const bool created = createWith(std::string(kSharedFileColumnDefs) + kFileKeyClause,
                                    {{"pid,sName,status", "pssIndex"},
                                     {"status", "statusIndex"},
                                     {"pid,type,status", "ptsIndex"},
                                     {"pid,code", "pidCodeIndex"},
                                     {"tNode", "tNodeIndex"}},
                                    kSharedFileColumnNames);
  // A table an older release made: its cloud-id columns declared text once.
  // A failed rebuild leaves the table usable as it was (and logged).
  (void)ensureTextNodeColumns(*this);
  return created;
}

// Each enum value before kSqlCount needs an assignment here, since a forgotten one would leave an
// empty text that shows up only when it is run. The order of the question marks in a text is the
// order in which the calling method must list its values.
void FilesTable_Sync::buildSql() {
  if (handle() == nullptr) return;
  tableSql_ = handle()->sqlName();
  const std::string& t = tableSql_;
  const std::string from = std::string(" from ") + t + " where ";
  selectHead_ = std::string("select ") + kRowColumns + from;
  const std::string& h = selectHead_;
  // The paged texts combine this with id>=?, so the start id is part of the page: a caller that
  // last saw id 40 goes on with 41. SQLite reads a negative LIMIT as no limit, so a negative count
  // can be bound as it is.
  const std::string page = " ORDER BY id LIMIT ?";
  const std::string sum = "select sum(size)" + from;
  sql_[kExists] = "select id" + from + "id=? LIMIT 1";
  // Sixteen placeholders for the sixteen columns that readRow takes back; the two numbers must
  // stay equal or the statement does not compile.
  sql_[kInsert] = "insert into " + t + "(" + kRowColumns +
                  ") values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
  // The id comes last here, after the fifteen columns that are set, while the insert has it first.
  // updateFile and addFile therefore list the same fields in different orders.
  sql_[kUpdate] = "update " + t +
                  " set pid=?,type=?,code=?,sDid=?,tDid=?,status=?,time=?,size=?,sNode=?,"
                  "tNode=?,sName=?,tName=?,md5=?,msg=?,bfid=? where id=?";
  sql_[kSetStatus] = "update " + t + " set status=? where id=?";
  sql_[kSetStatusCode] = "update " + t + " set status=?,code=? where id=?";
  sql_[kSetTNode] = "update " + t + " set tNode=? where id=?";
  sql_[kSetMsg] = "update " + t + " set msg=? where id=?";
  sql_[kDelete] = "delete" + from + "id=?";
  sql_[kById] = h + "id=? ORDER BY id LIMIT 1";
  sql_[kFirstByTNode] = h + "tNode=? ORDER BY id LIMIT 1";
  sql_[kAllByTNode] = h + "tNode=? ORDER BY id";
  sql_[kMsgById] = "select msg" + from + "id=? ORDER BY id LIMIT 1";
  sql_[kListFrom] = h + "id>=?" + page;
  // The inner select takes the highest ids and the outer one turns them back into ascending order.
  // With ids 1, 2, 5 and 9 and a count of 2, the inner part yields 9, 5 and the caller gets 5, 9.
  sql_[kListLast] = std::string("select ") + kRowColumns + " from (select " + kRowColumns +
                    " from " + t + " ORDER BY id DESC LIMIT ?) ORDER BY id";
  sql_[kByParent] = h + "pid=? and id>=?" + page;
  sql_[kType0] = h + "type=0 and id>=?" + page;
  sql_[kParentType0] = h + "type=0 and pid=? and id>=?" + page;
  sql_[kByStatus] = h + "status=? and id>=?" + page;
  sql_[kFilesByStatus] = h + "type=0 and status=? and id>=?" + page;
  sql_[kByStatusParent] = h + "status=? and pid=? and id>=?" + page;
  sql_[kChunksOfParent] = h + "type=2 and pid=? and id>=?" + page;
  sql_[kTypeStatusParent] = h + "type=2 and status=? and pid=? and id>=?" + page;
  sql_[kCodeParent] = h + "code=? and pid=? and id>=?" + page;
  sql_[kType3Status] = h + "status=? and type=3 and id>=?" + page;
  sql_[kByName] = h + "sName=? ORDER BY id";
  // Stored status 3 first, then 2, each in id order.
  sql_[kByNameParentDone] = h + "sName=? and pid=? and (status=3 or status=2) ORDER BY status=2, id";
  sql_[kCount] = "select COUNT(*) from " + t;
  // The three success sums differ in type and node. Take rows in status 2: type 0 with size 100
  // and a tNode, type 0 with size 50 and an empty tNode, type 2 with size 30 and a tNode. The
  // first sum gives 100, the Sync one 130 and the restore one 150. A NULL tNode fails the
  // comparison with '' and is left out like an empty one.
  sql_[kSumSuccess] = sum + "type=0 and status=2 and tNode != ''";
  sql_[kSumSuccessSync] = sum + "status=2 and tNode != ''";
  sql_[kSumRestoreSuccess] = sum + "status=2 and type = 0";
  sql_[kCountByStatus] = "select COUNT(*)" + from + "status=? and type = 0";
  sql_[kSumByStatus] = sum + "status=? and type=0";
  sql_[kSumFiles] = sum + "type=0";
}

// ---- statement runners -------------------------------------------------------

bool FilesTable_Sync::selectRows(const std::string& sql, const SqlValues& binds, int limit,
                                 const SyncFileSink& out) {
  return sync_rows::select(handle(), sql, binds, limit, out, readRow);
}

bool FilesTable_Sync::selectFirst(const std::string& sql, const SqlValues& binds,
                                  SyncFileRow* row) {
  // Unlike the folders table, a missing row is a false result here.
  bool found = false;
  // The return value of the query and the found flag are folded into one answer, so a caller
  // cannot tell a missing row from a failed query.
  return sync_rows::first(handle(), sql, binds, row, readRow, &found) && found;
}

bool FilesTable_Sync::selectScalar(const std::string& sql, const SqlValues& binds,
                                   std::int64_t* value, bool* isNull) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(sql);
  // An aggregate without GROUP BY yields one row even on an empty table, so a step without a row
  // means failure here, not "nothing matched". Both outputs are left alone in that case.
  if (!st.bindAll(binds) || !st.step()) return false;
  *isNull = st.isNull(0);
  *value = st.int64(0);
  return true;
}

bool FilesTable_Sync::runWrite(const std::string& sql, const SqlValues& binds) {
  return sync_rows::write(handle(), sql, binds);
}

// The extra text lands directly behind a finished condition, so it has to bring its own
// connective: "and code=5" works, a bare "code=5" does not compile. An empty result is the refusal
// signal, and callers must test for it before running the text.
std::string FilesTable_Sync::withExtra(const char* head, const std::string& extra,
                                       const char* tail, int parameters) const {
  if (handle() == nullptr || !isSafeSyncCondition(extra)) return {};
  std::string sql = std::string(head) + " " + extra + tail;
  // With nothing spliced in, the text consists of the fixed head and tail alone, so the trial
  // compile is skipped.
  if (extra.empty()) return sql;
  {
    // The lease opens the connection when it is closed and leaves the
    // prepared statement in the cache for the run that follows.
    CachedStatement lease = handle()->prepare(sql);
    // The parameter count matters because a question mark inside the extra text would shift the
    // values bound after it.
    if (lease.valid() &&
        compilesAsOneStatement(connection()->rawHandle(), sql, parameters)) {
      return sql;
    }
  }
  ZELK_LOG_ERROR("[FILES_HELPER] extra condition refused: the statement does not compile");
  return {};
}

// ---- single rows -------------------------------------------------------------

bool FilesTable_Sync::fileExists(int id) {
  return sync_rows::exists(handle(), sql_[kExists], id);
}

bool FilesTable_Sync::addFile(const SyncFileRow& r) {
  return runWrite(sql_[kInsert],
                  {sqlInt(r.id), sqlInt(r.pid), sqlInt(r.type), sqlInt(r.code), sqlInt(r.sDid),
                   sqlInt(r.tDid), sqlInt(r.status), sqlInt(r.time), sqlInt(r.size),
                   sqlText(r.sNode), sqlText(r.tNode), sqlText(r.sName), sqlText(r.tName),
                   sqlText(r.md5), sqlText(r.msg), sqlInt(r.bfid)});
}

bool FilesTable_Sync::updateFile(const SyncFileRow& r) {
  return runWrite(sql_[kUpdate],
                  {sqlInt(r.pid), sqlInt(r.type), sqlInt(r.code), sqlInt(r.sDid), sqlInt(r.tDid),
                   sqlInt(r.status), sqlInt(r.time), sqlInt(r.size), sqlText(r.sNode),
                   sqlText(r.tNode), sqlText(r.sName), sqlText(r.tName), sqlText(r.md5),
                   sqlText(r.msg), sqlInt(r.bfid), sqlInt(r.id)});
}

bool FilesTable_Sync::setFileStatus(int id, int stored, int code) {
  // Since -1 selects the statement that leaves the code column alone, this method cannot store a
  // code of -1; updateFile can.
  if (code == -1) return runWrite(sql_[kSetStatus], {sqlInt(stored), sqlInt(id)});
  return runWrite(sql_[kSetStatusCode], {sqlInt(stored), sqlInt(code), sqlInt(id)});
}

// The text is bound as given, whereas getFileByTNode and listByTNode search for the encodeQuotes
// form. A node is found by them only if it was stored in that form, and the same holds for addFile
// and updateFile.
bool FilesTable_Sync::setTNode(int id, const std::string& tNode) {
  return runWrite(sql_[kSetTNode], {sqlText(tNode), sqlInt(id)});
}

bool FilesTable_Sync::setMsg(int id, const std::string& msg) {
  return runWrite(sql_[kSetMsg], {sqlText(msg), sqlInt(id)});
}

bool FilesTable_Sync::deleteFile(int id) { return runWrite(sql_[kDelete], {sqlInt(id)}); }

bool FilesTable_Sync::getFileById(int id, SyncFileRow* row) {
  return selectFirst(sql_[kById], {sqlInt(id)}, row);
}

bool FilesTable_Sync::getFileByTNode(const std::string& tNode, SyncFileRow* row) {
  const std::string key = encodeQuotes(tNode);
  return selectFirst(sql_[kFirstByTNode], {sqlText(key)}, row);
}

bool FilesTable_Sync::getMsgById(int id, std::string* msg) {
  return sync_rows::firstText(handle(), sql_[kMsgById], id, msg);
}

// ---- lists -------------------------------------------------------------------

bool FilesTable_Sync::listFiles(int count, int startId, const SyncFileSink& out) {
  // -1 asks for the newest rows. Ids are given by the caller and may have
  // gaps, so the last `count` rows are taken by id, not computed from the
  // row count.
  if (startId == -1) return selectRows(sql_[kListLast], {sqlInt(count)}, count, out);
  return selectRows(sql_[kListFrom], {sqlInt(startId), sqlInt(count)}, count, out);
}

// Takes the start id before the count, unlike the other paged lists, which take the count first.
// Both are int, so swapped arguments compile without complaint.
bool FilesTable_Sync::listByParent(int pid, int startId, int count, const SyncFileSink& out) {
  return selectRows(sql_[kByParent], {sqlInt(pid), sqlInt(startId), sqlInt(count)}, count, out);
}

bool FilesTable_Sync::listFilesOfType0(int count, int startId, const SyncFileSink& out) {
  return selectRows(sql_[kType0], {sqlInt(startId), sqlInt(count)}, count, out);
}

bool FilesTable_Sync::listFilesOfParentType0(int pid, int count, int startId,
                                             const SyncFileSink& out) {
  return selectRows(sql_[kParentType0], {sqlInt(pid), sqlInt(startId), sqlInt(count)}, count,
                    out);
}

bool FilesTable_Sync::listByStatus(int stored, int count, int startId, const SyncFileSink& out) {
  return selectRows(sql_[kByStatus], {sqlInt(stored), sqlInt(startId), sqlInt(count)}, count,
                    out);
}

bool FilesTable_Sync::listFilesByStatus(int stored, int count, int startId,
                                        const SyncFileSink& out) {
  return selectRows(sql_[kFilesByStatus], {sqlInt(stored), sqlInt(startId), sqlInt(count)}, count,
                    out);
}

bool FilesTable_Sync::getFilesByStatusWithCode(int stored, int count, int startId,
                                               const std::string& extra, const SyncFileSink& out) {
  // With "and code=5" the condition becomes type=0 and (status=? and id>=? and code=5), followed
  // by the order and the limit, which makes three parameters. The pointer into the temporary
  // string stays valid for the whole call, and withExtra copies the text before returning.
  const std::string sql = withExtra((selectHead_ + "type=0 and (status=? and id>=?").c_str(), extra,
                                    ") ORDER BY id LIMIT ?", 3);
  if (sql.empty()) return false;
  return selectRows(sql, {sqlInt(stored), sqlInt(startId), sqlInt(count)}, count, out);
}

bool FilesTable_Sync::listByStatusAndParent(int pid, int stored, int count, int startId,
                                            const SyncFileSink& out) {
  // The parameters are (pid, stored) but the statement compares status first, so the values are
  // listed the other way round. listByTypeStatusParent and listByCodeAndParent do the same.
  return selectRows(sql_[kByStatusParent],
                    {sqlInt(stored), sqlInt(pid), sqlInt(startId), sqlInt(count)}, count, out);
}

bool FilesTable_Sync::listChunksOfParent(int pid, int count, int startId, const SyncFileSink& out) {
  return selectRows(sql_[kChunksOfParent], {sqlInt(pid), sqlInt(startId), sqlInt(count)}, count,
                    out);
}

bool FilesTable_Sync::listByTypeStatusParent(int pid, int stored, int count, int startId,
                                             const SyncFileSink& out) {
  return selectRows(sql_[kTypeStatusParent],
                    {sqlInt(stored), sqlInt(pid), sqlInt(startId), sqlInt(count)}, count, out);
}

bool FilesTable_Sync::listByCodeAndParent(int pid, int code, int count, int startId,
                                          const SyncFileSink& out) {
  return selectRows(sql_[kCodeParent], {sqlInt(code), sqlInt(pid), sqlInt(startId), sqlInt(count)},
                    count, out);
}

bool FilesTable_Sync::listType3ByStatus(int stored, int count, int startId, const SyncFileSink& out) {
  return selectRows(sql_[kType3Status], {sqlInt(stored), sqlInt(startId), sqlInt(count)}, count,
                    out);
}

bool FilesTable_Sync::listByName(const std::string& name, const SyncFileSink& out) {
  const std::string key = encodeQuotes(name);
  // This text has no LIMIT placeholder, so there is no count to bind, and -1 tells selectRows to
  // deliver all matches.
  return selectRows(sql_[kByName], {sqlText(key)}, -1, out);
}

bool FilesTable_Sync::listByTNode(const std::string& tNode, const SyncFileSink& out) {
  const std::string key = encodeQuotes(tNode);
  return selectRows(sql_[kAllByTNode], {sqlText(key)}, -1, out);
}

// In the ORDER BY, status=2 is itself a value: 0 for rows in status 3 and 1 for rows in status 2.
// Ascending order thus puts status 3 first without a second query.
bool FilesTable_Sync::listByNameAndParentDone(int pid, const std::string& name,
                                              const SyncFileSink& out) {
  const std::string key = encodeQuotes(name);
  return selectRows(sql_[kByNameParentDone], {sqlText(key), sqlInt(pid)}, -1, out);
}

// ---- counts and sums ---------------------------------------------------------

namespace {

// Applies an aggregate to an output: counts and "zeroing" sums always write,
// the others keep the output for a NULL sum.
template <class T>
bool deliver(bool ran, std::int64_t value, bool isNull, bool keepOnNull, T* out) {
  // A failed run leaves the output as it was.
  if (!ran) return false;
  // SQL gives NULL for a sum over no rows, while COUNT gives 0. With keepOnNull set, an output
  // that held 700 still holds 700 and the result is true, so callers of those sums should set a
  // start value first.
  if (!(isNull && keepOnNull)) *out = static_cast<T>(value);
  return true;
}

}  // namespace

bool FilesTable_Sync::countFiles(int* count) {
  if (count == nullptr) return false;
  std::int64_t value = 0;
  bool isNull = false;
  const bool ran = selectScalar(sql_[kCount], {}, &value, &isNull);
  return deliver(ran, value, isNull, false, count);
}

bool FilesTable_Sync::countByType(int type, const std::string& extra, int* count) {
  if (count == nullptr) return false;
  // The type is the one value bound, so the expected parameter count is 1 and the extra condition
  // has to carry its values as literals.
  const std::string sql = withExtra(
      ("select COUNT(*) from " + tableSql_ + " where type=? and status != 3").c_str(), extra,
      "", 1);
  std::int64_t value = 0;
  bool isNull = false;
  if (sql.empty()) return false;
  const bool ran = selectScalar(sql, {sqlInt(type)}, &value, &isNull);
  return deliver(ran, value, isNull, false, count);
}

bool FilesTable_Sync::sumSizeByType(int type, const std::string& extra, std::int64_t* size) {
  if (size == nullptr) return false;
  const std::string sql = withExtra(
      ("select sum(size) from " + tableSql_ + " where type=? and status != 3").c_str(), extra,
      "", 1);
  std::int64_t value = 0;
  bool isNull = false;
  if (sql.empty()) return false;
  const bool ran = selectScalar(sql, {sqlInt(type)}, &value, &isNull);
  return deliver(ran, value, isNull, true, size);
}

// Has no status filter, so rows in status 3 are summed too, which sumSizeByType leaves out.
bool FilesTable_Sync::sumSizeByTypeAny(int type, const std::string& extra, std::int64_t* size) {
  if (size == nullptr) return false;
  const std::string sql =
      withExtra(("select sum(size) from " + tableSql_ + " where type=?").c_str(), extra, "", 1);
  std::int64_t value = 0;
  bool isNull = false;
  if (sql.empty()) return false;
  const bool ran = selectScalar(sql, {sqlInt(type)}, &value, &isNull);
  return deliver(ran, value, isNull, true, size);
}

namespace {

// The success sums: 0 for a NULL sum and on failure.
bool zeroingSum(bool ran, std::int64_t value, bool isNull, std::int64_t* size) {
  *size = (ran && !isNull) ? value : 0;
  return ran;
}

}  // namespace

bool FilesTable_Sync::sumSuccessSize(std::int64_t* size) {
  if (size == nullptr) return false;
  std::int64_t value = 0;
  bool isNull = false;
  const bool ran = selectScalar(sql_[kSumSuccess], {}, &value, &isNull);
  return zeroingSum(ran, value, isNull, size);
}

bool FilesTable_Sync::sumSuccessSizeSync(std::int64_t* size) {
  if (size == nullptr) return false;
  std::int64_t value = 0;
  bool isNull = false;
  const bool ran = selectScalar(sql_[kSumSuccessSync], {}, &value, &isNull);
  return zeroingSum(ran, value, isNull, size);
}

bool FilesTable_Sync::sumRestoreSuccessSize(std::int64_t* size) {
  if (size == nullptr) return false;
  std::int64_t value = 0;
  bool isNull = false;
  const bool ran = selectScalar(sql_[kSumRestoreSuccess], {}, &value, &isNull);
  return zeroingSum(ran, value, isNull, size);
}

// Counts type 0 rows alone, because the statement fixes the type; chunk rows in the same status do
// not add to it. sumSizeByStatus has the same restriction.
bool FilesTable_Sync::countFilesByStatus(int stored, int* count) {
  if (count == nullptr) return false;
  std::int64_t value = 0;
  bool isNull = false;
  const bool ran = selectScalar(sql_[kCountByStatus], {sqlInt(stored)}, &value, &isNull);
  return deliver(ran, value, isNull, false, count);
}

bool FilesTable_Sync::sumSizeByStatus(int stored, std::int64_t* size) {
  if (size == nullptr) return false;
  std::int64_t value = 0;
  bool isNull = false;
  const bool ran = selectScalar(sql_[kSumByStatus], {sqlInt(stored)}, &value, &isNull);
  return deliver(ran, value, isNull, true, size);
}

// Adds up type 0 rows in any status, including 3, so the total can be larger than what
// sumSizeByType gives for type 0.
bool FilesTable_Sync::sumFileSize(std::int64_t* size) {
  if (size == nullptr) return false;
  std::int64_t value = 0;
  bool isNull = false;
  const bool ran = selectScalar(sql_[kSumFiles], {}, &value, &isNull);
  return deliver(ran, value, isNull, true, size);
}

}  // namespace zelkdb
