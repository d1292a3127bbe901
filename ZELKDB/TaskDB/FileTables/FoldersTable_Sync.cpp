/*
 * Stores the folders of a sync version in a table with the same columns as the backup one, but
 * hands list results to a sink instead of a vector. createTable calls buildSql to fill sql_, and
 * this has to happen with a handle attached before the other methods are used. Those pick a text,
 * pass it with its values to the sync_rows helpers, and give readRow along wherever whole rows are
 * read. Here msg is read with each row, so a row that was read can be written back with
 * updateFolderWithMsg without losing its message.
 */
#include "ZELKDB/TaskDB/FileTables/FoldersTable_Sync.h"

#include <utility>

#include "ZELKDB/TaskDB/FileTables/StoredNames.h"
#include "ZELKDB/sqlite/Statement.h"
#include "ZELKDB/sqlite/TableHandle.h"

namespace zelkdb {

namespace {

// Every sync reader takes msg as well, after the shared columns.
void readRow(const StatementView& st, SyncFolderRow* row) {
  readFolderRow(st, row);
  // kFolderRowColumns fills indexes 0 to 12 and the selects add msg behind it, so this index moves
  // when that list grows. Unlike the names and nodes, msg is not cut to kFolderTextBytes.
  row->msg = st.string(13);
}

}  // namespace

bool FoldersTable_Sync::createTable() {
  // The table name comes from the handle; without one the texts stay empty.
  buildSql();
  return createWith(kFoldersColumns,
                    {{"sNode, status", "sNodeStatusIndex"}, {"tNode", "tNodeIndex"}},
                    kFoldersEnsureList);
}

void FoldersTable_Sync::buildSql() {
  if (handle() == nullptr) return;
  const std::string t = handle()->sqlName();
  // Ends in the where keyword, so each user must add a condition. kCount has none and therefore
  // spells out its own from part.
  const std::string from = " from " + t + " where ";
  // Texts that begin with this select are the ones readRow can read; kExists and kMsgById return a
  // single column and need other readers.
  const std::string h = std::string("select ") + kFolderRowColumns + ",msg" + from;
  // Puts the limit placeholder last, so the paged lists bind their count after the key and the
  // start id.
  const std::string page = " ORDER BY id LIMIT ?";
  sql_[kExists] = "select id" + from + "id=? LIMIT 1";
  sql_[kInsert] =
      "insert into " + t + "(" + kFoldersEnsureList + ") values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
  sql_[kUpdate] = "update " + t +
                  " set pid=?,guid=?,code=?,sDid=?,tDid=?,sName=?,tName=?,sNode=?,tNode=?,"
                  "flag=?,status=?,msg=?,fileid=? where id=?";
  sql_[kSetStatus] = "update " + t + " set status=?, code=? where id=?";
  sql_[kDelete] = "delete" + from + "id=?";
  sql_[kById] = h + "id=? ORDER BY id LIMIT 1";
  sql_[kByTNode] = h + "tNode=? ORDER BY id LIMIT 1";
  sql_[kBySNode] = h + "sNode=? ORDER BY id LIMIT 1";
  sql_[kMsgById] = "select msg" + from + "id=? ORDER BY id LIMIT 1";
  sql_[kBySNodeDone] = h + "sNode=? and status=2 ORDER BY id";
  // The 100 is repeated as the limit that listFoldersByName passes to selectRows; the two have to
  // change together.
  sql_[kByName] = h + "sName=? and id>=? ORDER BY id LIMIT 100";
  sql_[kFrom] = h + "id>=?" + page;
  sql_[kByParent] = h + "pid=? and id>=?" + page;
  sql_[kAllOfParent] = h + "pid=? ORDER BY id";
  sql_[kByTDid] = h + "tDid=? and id>=?" + page;
  sql_[kBySNodePage] = h + "sNode=? and id>=?" + page;
  sql_[kByGuid] = h + "guid=? and id>=?" + page;
  sql_[kCount] = "select COUNT(*) from " + t;
}

bool FoldersTable_Sync::selectRows(const std::string& sql, const SqlValues& binds, int limit,
                                   const SyncFolderSink& out) {
  // limit repeats the row limit of the text for the helper. Callers pass -1 when the text has no
  // LIMIT, as for listAllFoldersOfParent.
  return sync_rows::select(handle(), sql, binds, limit, out, readRow);
}

// True when the query ran; the row is filled only when one matched.
bool FoldersTable_Sync::selectFirst(const std::string& sql, const SqlValues& binds,
                                    SyncFolderRow* row) {
  // No found flag is passed on, so a caller of the node look-ups can recognise a miss only by its
  // row being unchanged.
  return sync_rows::first(handle(), sql, binds, row, readRow);
}

bool FoldersTable_Sync::runWrite(const std::string& sql, const SqlValues& binds) {
  return sync_rows::write(handle(), sql, binds);
}

bool FoldersTable_Sync::folderExists(int id) {
  return sync_rows::exists(handle(), sql_[kExists], id);
}

bool FoldersTable_Sync::addFolder(const SyncFolderRow& r) {
  // The values follow kFoldersEnsureList, with msg between status and fileid.
  return runWrite(sql_[kInsert],
                  {sqlInt(r.id), sqlInt(r.pid), sqlInt(r.guid), sqlInt(r.code), sqlInt(r.sDid),
                   sqlInt(r.tDid), sqlText(r.sName), sqlText(r.tName), sqlText(r.sNode),
                   sqlText(r.tNode), sqlInt(r.flag), sqlInt(r.status), sqlText(r.msg),
                   sqlInt(r.fileid)});
}

bool FoldersTable_Sync::writeRow(const SyncFolderRow& r, bool keepMsg) {
  // Both choices outlive the write: r.msg belongs to the caller's row and the empty literal is
  // static.
  const std::string_view msg = keepMsg ? std::string_view(r.msg) : std::string_view("");
  return runWrite(sql_[kUpdate],
                  {sqlInt(r.pid), sqlInt(r.guid), sqlInt(r.code), sqlInt(r.sDid), sqlInt(r.tDid),
                   sqlText(r.sName), sqlText(r.tName), sqlText(r.sNode), sqlText(r.tNode),
                   sqlInt(r.flag), sqlInt(r.status), sqlText(msg), sqlInt(r.fileid),
                   sqlInt(r.id)});
}

bool FoldersTable_Sync::updateFolder(const SyncFolderRow& row) { return writeRow(row, false); }
bool FoldersTable_Sync::updateFolderWithMsg(const SyncFolderRow& row) {
  return writeRow(row, true);
}

// The code is taken as the signed number the column holds, whereas FoldersTable::setFolderStatus
// takes the unsigned value and converts it itself.
bool FoldersTable_Sync::setFolderStatus(int id, int stored, int code) {
  return runWrite(sql_[kSetStatus], {sqlInt(stored), sqlInt(code), sqlInt(id)});
}

// Removes this one row. The table definition has no foreign key, so folders whose pid is this id
// stay behind and are left to the caller.
bool FoldersTable_Sync::deleteFolder(int id) { return runWrite(sql_[kDelete], {sqlInt(id)}); }

bool FoldersTable_Sync::getFolderById(int id, SyncFolderRow* row, bool* found) {
  bool matched = false;
  if (!sync_rows::first(handle(), sql_[kById], {sqlInt(id)}, row, readRow, &matched)) {
    return false;
  }
  // Written only after a successful query, so on a false result the flag still has the caller's
  // value, unlike in FoldersTable, where it is cleared first.
  if (found != nullptr) *found = matched;
  if (matched) return true;
  // A miss overwrites the whole row: asking for a missing id 7 gives id 7 with pid 0 and status 0,
  // not the -1 defaults. Only the found flag tells this apart from a real folder at the root.
  SyncFolderRow empty;
  empty.id = id;
  empty.pid = 0;
  empty.status = 0;
  *row = std::move(empty);
  return true;
}

bool FoldersTable_Sync::getFolderByTNode(const std::string& tNode, SyncFolderRow* row) {
  // Stored nodes have each quote replaced, so the key needs the same replacement to match.
  const std::string key = encodeQuotes(tNode);
  return selectFirst(sql_[kByTNode], {sqlText(key)}, row);
}

bool FoldersTable_Sync::getFolderBySNode(const std::string& sNode, SyncFolderRow* row) {
  const std::string key = encodeQuotes(sNode);
  return selectFirst(sql_[kBySNode], {sqlText(key)}, row);
}

bool FoldersTable_Sync::getMsgById(int id, std::string* msg) {
  return sync_rows::firstText(handle(), sql_[kMsgById], id, msg);
}

bool FoldersTable_Sync::listFoldersBySNodeDone(const std::string& sNode, const SyncFolderSink& out) {
  const std::string key = encodeQuotes(sNode);
  // Restricted to status 2 and unpaged, hence -1; listFoldersBySNode takes any status and works in
  // pages.
  return selectRows(sql_[kBySNodeDone], {sqlText(key)}, -1, out);
}

bool FoldersTable_Sync::listFoldersByName(const std::string& name, int startId,
                                          const SyncFolderSink& out) {
  const std::string key = encodeQuotes(name);
  return selectRows(sql_[kByName], {sqlText(key), sqlInt(startId)}, 100, out);
}

bool FoldersTable_Sync::listFolders(int count, int startId, const SyncFolderSink& out) {
  // count is used twice, as the bound LIMIT and as the helper's limit, so both always agree.
  return selectRows(sql_[kFrom], {sqlInt(startId), sqlInt(count)}, count, out);
}

bool FoldersTable_Sync::listFoldersByParent(int pid, int startId, int count,
                                            const SyncFolderSink& out) {
  return selectRows(sql_[kByParent], {sqlInt(pid), sqlInt(startId), sqlInt(count)}, count, out);
}

bool FoldersTable_Sync::listAllFoldersOfParent(int pid, const SyncFolderSink& out) {
  return selectRows(sql_[kAllOfParent], {sqlInt(pid)}, -1, out);
}

bool FoldersTable_Sync::listFoldersByTDid(int tDid, int startId, int count,
                                          const SyncFolderSink& out) {
  return selectRows(sql_[kByTDid], {sqlInt(tDid), sqlInt(startId), sqlInt(count)}, count, out);
}

bool FoldersTable_Sync::listFoldersBySNode(const std::string& sNode, int startId, int count,
                                           const SyncFolderSink& out) {
  const std::string key = encodeQuotes(sNode);
  return selectRows(sql_[kBySNodePage], {sqlText(key), sqlInt(startId), sqlInt(count)}, count,
                    out);
}

bool FoldersTable_Sync::listFoldersByGuid(int guid, int startId, int count,
                                          const SyncFolderSink& out) {
  return selectRows(sql_[kByGuid], {sqlInt(guid), sqlInt(startId), sqlInt(count)}, count, out);
}

bool FoldersTable_Sync::countFolders(int* count) {
  if (count == nullptr || handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(sql_[kCount]);
  // An empty table still yields one row holding 0, so no row means that the query failed, and the
  // output is then left alone.
  if (!st.valid() || !st.step()) return false;
  *count = st.int32(0);
  return true;
}

}  // namespace zelkdb
